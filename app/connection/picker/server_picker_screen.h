#pragma once

#include "app/connection/picker/latency_sweep.h"
#include "app/connection/picker/picker_countries.h"
#include "app/connection/probing/abort_signal.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class LatencyBadge;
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

    // Builds every row again from the account holder's state.
    void rebuild();
    QCoro::Task<> selectCountry(QString code, bool blocked);
    QCoro::Task<> selectAuto();

    // For tests and screenshots.
    QStringList rowCodes() const { return rowCodes_; }
    QString rowTitle(int index) const;
    QString rowSubtitle(int index) const;
    QWidget* rowWidget(int index) const;  // the country rows, in order
    bool probed() const { return probed_; }
    const std::map<QString, LatencySweep>& sweeps() const { return sweeps_; }

private:
    void probeOnce(nlohmann::ordered_json servers);
    QString languageTag() const;
    // The countries of `servers`, grouped and sorted again only for another list or language.
    const std::vector<PickerCountry>& countriesOf(const nlohmann::ordered_json& servers, const QString& tag);
    void showSweep(const QString& code);

    ApiProvider* api_;
    Actions actions_;
    std::unique_ptr<LatencyTester> ownTester_;
    LatencyTester* tester_;
    QVBoxLayout* list_;
    QStringList rowCodes_;
    QStringList rowTitles_;
    QStringList rowSubtitles_;
    QList<QWidget*> rowWidgets_;
    QHash<QString, LatencyBadge*> badges_;  // by country code
    // The last grouping, with what it was made from.
    nlohmann::ordered_json groupedServers_;
    QString groupedTag_;
    std::vector<PickerCountry> countries_;
    bool grouped_ = false;
    std::map<QString, LatencySweep> sweeps_;
    bool probed_ = false;
    AbortSignal abort_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbara
