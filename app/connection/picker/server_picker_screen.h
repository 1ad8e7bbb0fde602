#pragma once

#include "app/connection/picker/latency_sweep.h"
#include "app/connection/probing/abort_signal.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class LatencyTester;

// The list behind "Select Server Location": automatic selection, then one row per
// country of the account holder's server list with its best latency. A choice
// stores the zone, closes the dialog and hands the zone to the home screen.
class ServerPickerScreen : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // The home screen's configuration change with the chosen zone (none: automatic).
        std::function<QCoro::Task<>(std::optional<QString> zone)> onSelect;
        std::function<void()> closeDialog;
        // The usage-limit explanation, shown for a blocked country.
        std::function<QCoro::Task<>()> showUsageInfo;
        std::function<void()> haptic;
    };

    // `api`: the account holder (none shows nothing); `tester`: not owned, none uses
    // the process's scheduler and connector.
    ServerPickerScreen(ApiProvider* api, Actions actions, LatencyTester* tester = nullptr, QWidget* parent = nullptr);
    ~ServerPickerScreen() override;

    void rebuild();
    QCoro::Task<> selectCountry(QString code, bool blocked);
    QCoro::Task<> selectAuto();

    // For tests and screenshots.
    QStringList rowCodes() const { return rowCodes_; }
    QString rowTitle(int index) const;
    QString rowSubtitle(int index) const;
    bool probed() const { return probed_; }
    const std::map<QString, LatencySweep>& sweeps() const { return sweeps_; }

private:
    void probeOnce(nlohmann::ordered_json servers);
    QString languageTag() const;

    ApiProvider* api_;
    Actions actions_;
    std::unique_ptr<LatencyTester> ownTester_;
    LatencyTester* tester_;
    QVBoxLayout* list_;
    QStringList rowCodes_;
    QStringList rowTitles_;
    QStringList rowSubtitles_;
    std::map<QString, LatencySweep> sweeps_;
    bool probed_ = false;
    AbortSignal abort_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbara
