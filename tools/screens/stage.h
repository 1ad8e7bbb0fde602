#pragma once

#include "app/shell/ui/holders/provider_scope.h"
#include "platform/seams/time_source.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace nimbara {
class AppTheme;
}

namespace nimbara::screens {

// What a scene's state works with: the window of the picture in the theme and size
// being photographed, the app's clock, and objects that live as long as the picture
// or as the scene. The program owns it; one state at a time uses it.
class Stage {
public:
    explicit Stage(ManualClock& clock);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The picture being taken.
    const QString& locale() const { return locale_; }
    bool isDark() const { return dark_; }
    const AppTheme& theme() const;
    QSize size() const { return size_; }

    // The window of the picture: top level, of the picture's size, in its theme; made
    // on first use. Holders go on it (provide), so sheets and dialogs over the page
    // find them too.
    QWidget* window();
    // Puts `page` into the window, filling it.
    template <typename P>
    P* show(P* page) {
        place(page);
        return page;
    }
    template <typename H>
    void provide(H* holder) {
        ProviderScope::attach(window(), holder);
    }
    // Photographs `window`, a top-level window the scene keeps (the host's window with
    // App in it), instead of a window of the stage's own: it is sized and shown.
    void useWindow(QWidget* window);

    // An object that lives until the picture is taken: destroyed after the window,
    // the last made first.
    template <typename T, typename... A>
    T& make(A&&... args) {
        auto kept = std::make_unique<Kept<T>>(std::forward<A>(args)...);
        T& value = kept->value;
        stateObjects_.push_back(std::move(kept));
        return value;
    }
    // One T for every state of the current scene, in every theme and size: made on
    // first use (from the stage when T takes one), destroyed when the scene is done.
    template <typename T>
    T& fixture() {
        const std::type_index key(typeid(T));
        for (auto& [type, kept] : fixtures_)
            if (type == key) return static_cast<Kept<T>*>(kept.get())->value;
        std::unique_ptr<KeptBase> made;
        if constexpr (std::is_constructible_v<T, Stage&>)
            made = std::make_unique<Kept<T>>(*this);
        else
            made = std::make_unique<Kept<T>>();
        T& value = static_cast<Kept<T>*>(made.get())->value;
        fixtures_.emplace_back(key, std::move(made));
        return value;
    }

    ManualClock& clock() { return clock_; }
    // Runs the event loop without moving the clock: posted work, paints, answers
    // that have arrived.
    void runEvents();
    // Moves the app's clock `ms` forward a frame at a time, with the event loop run
    // between frames.
    void advance(qint64 ms);
    // Runs the event loop in real time, the clock left alone, until `done`: for
    // sockets, processes and the network. A state that does not get there never
    // settles (SceneFailure naming `what`).
    void waitUntil(const std::function<bool()>& done, const QString& what);
    // Like waitUntil, but moves the clock a frame at a time whenever no request is
    // in flight: for what the app's own timers and animations bring about.
    void advanceUntil(const std::function<bool()>& done, const QString& what);
    // Runs `task` to its end, moving the clock as advanceUntil does.
    template <typename T>
    T await(QCoro::Task<T> task, const QString& what = QStringLiteral("a task"));
    void await(QCoro::Task<> task, const QString& what = QStringLiteral("a task"));

    // The picture is `widget` and `margin` around it, not the whole window.
    void cropTo(QWidget* widget, int margin = 12);
    // The program moves the clock no further before the picture (a moment that the
    // next frames would end): Qt's animations are still brought to their end.
    void holdClock() { holdClock_ = true; }
    // The page waits on purpose for `count` answers (its loading state, a request the
    // simulator holds): so many requests in flight count as rest.
    void awaitAnswers(int count) { awaitedAnswers_ = count; }

    // The program's side.
    // How long a state may wait in real time (for the network, a process) before it
    // never settles.
    void setPatience(qint64 realMs) { patienceMs_ = realMs; }
    void beginState(const QString& locale, bool dark, QSize size);
    // Lets the state come to rest: requests answered, animations at their end, the
    // clock moved at least a second (unless held). Throws SceneFailure when it does
    // not come to rest.
    void settle();
    // The window photographed (nullptr when the state showed nothing) and the area
    // of it that is the picture.
    QWidget* pictureWindow() const;
    QRect pictureArea() const;
    void endState();
    void endScene();

private:
    struct KeptBase {
        virtual ~KeptBase() = default;
    };
    template <typename T>
    struct Kept final : KeptBase {
        template <typename... A>
        explicit Kept(A&&... args) : value(std::forward<A>(args)...) {}
        T value;
    };

    void place(QWidget* page);
    // One turn of a wait: false once the limits are spent.
    bool turn(bool moveClock, qint64& moved, qint64 started);

    ManualClock& clock_;
    QString locale_;
    bool dark_ = false;
    QSize size_;
    QPointer<QWidget> window_;
    QPointer<QWidget> borrowed_;
    QPointer<QWidget> crop_;
    int cropMargin_ = 0;
    bool holdClock_ = false;
    int awaitedAnswers_ = 0;
    qint64 patienceMs_ = 20'000;
    std::vector<std::unique_ptr<KeptBase>> stateObjects_;
    std::vector<std::pair<std::type_index, std::unique_ptr<KeptBase>>> fixtures_;
};

template <typename T>
T Stage::await(QCoro::Task<T> task, const QString& what) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    // Shared: a state that fails leaves the task behind, and it may still end.
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        try {
            into->value.emplace(co_await std::move(t));
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
    }(std::move(task), outcome);
    advanceUntil([outcome] { return outcome->done; }, what);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

}  // namespace nimbara::screens
