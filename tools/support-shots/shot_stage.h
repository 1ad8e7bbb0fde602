#pragma once

// The stage the notices, support and legal scenes are set on: a window in a theme,
// size and locale; a signed-in account holder and a settings holder over an
// in-process simulator; the manual clock, moved over the pages' short pauses.
#include "app/account/state/api_provider.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QWidget>

#include <functional>

namespace nimbara::shots {

class ShotStage {
public:
    ShotStage(sim::Simulator& sim, ApiProvider& holder, SettingsProvider& settings, ManualClock& clock)
        : sim_(sim), holder_(holder), settings_(settings), clock_(clock) {}

    sim::Simulator& sim() { return sim_; }
    sim::ServiceState& service() { return sim_.state<sim::ServiceState>(); }
    sim::ServiceState::Account& account() { return *service().findByEmail(QStringLiteral("member@nimbara.test")); }
    ApiProvider& holder() { return holder_; }
    SettingsProvider& settings() { return settings_; }
    ManualClock& clock() { return clock_; }
    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

    // Runs the event loop (requests take real time) and moves the clock over short
    // pauses until `done`, at most 10 s.
    bool waitFor(const std::function<bool()>& done);
    // Waits for a task of the holders.
    template <typename T>
    T run(QCoro::Task<T> task);
    void run(QCoro::Task<> task);
    // Animations and answers over: the clock on by `ms` in small steps.
    void settle(qint64 ms = 1'200);
    // Puts `page` in the window.
    void show(QWidget* page);

private:
    sim::Simulator& sim_;
    ApiProvider& holder_;
    SettingsProvider& settings_;
    ManualClock& clock_;
    QWidget* window_ = nullptr;
};

template <typename T>
T ShotStage::run(QCoro::Task<T> task) {
    std::optional<T> result;
    bool finished = false;
    [](QCoro::Task<T> t, std::optional<T>* into, bool* flag) -> QCoro::Task<> {
        into->emplace(co_await std::move(t));
        *flag = true;
    }(std::move(task), &result, &finished);
    waitFor([&] { return finished; });
    return result.value_or(T{});
}

// One state of a page: builds it on the stage.
struct ShotState {
    QString name;
    std::function<void(ShotStage&)> enter;
};

// The states of the notices page with its composer, the support page and the legal
// dialogs.
std::vector<ShotState> noticesStates();
std::vector<ShotState> supportStates();
std::vector<ShotState> legalStates();

}  // namespace nimbara::shots
