#pragma once

#include "platform/seams/time_source.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;
class LandingBranding;
class SettingsProvider;
class ViewAnimation;

// The page of "/": the branding with four readiness checks while the backend and
// the account come up, then a 420 ms fade and a go to "/dashboard". The fast road
// leaves at once when a restored session and a cached membership make the dashboard
// usable; the slow road waits, each wait with its own time-out, for the start-up
// sequence (8 s), the session check (8 s), a silent guest account (10 s) and the
// shop data (8 s). A time-out only stops the waiting: the work goes on and its
// results still reach the holders.
class LandingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kExitMs = 420;
    static constexpr qint64 kSettingsWaitMs = 1'500;
    static constexpr qint64 kStartupWaitMs = 8'000;
    static constexpr qint64 kSessionWaitMs = 8'000;
    static constexpr qint64 kGuestWaitMs = 10'000;
    static constexpr qint64 kShopWaitMs = 8'000;
    static inline const QString kDashboard = QStringLiteral("/dashboard");

    explicit LandingScreen(QWidget* parent = nullptr);
    ~LandingScreen() override;

    // Adds a check id to the ready ones and rebuilds; nothing when it is there.
    void markCheckDone(const QString& id);
    // Cancels a pending leave, then after a zero delay fades out and goes to the
    // dashboard (each step only while the view exists).
    void leave();

    const QSet<QString>& doneChecks() const { return doneChecks_; }
    bool isLeaving() const { return leaving_; }
    ViewAnimation* exitAnimation() const { return exitAnimation_; }
    LandingBranding* branding() const { return branding_; }

    // The fast-road test: a restored session, the settings loaded within 1.5 s and a
    // cached membership. Never fails.
    static QCoro::Task<bool> fastPathTest(ApiProvider* api, SettingsProvider* settings);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    void onFirstFrame();

    LandingBranding* branding_;
    ViewAnimation* exitAnimation_;
    QSet<QString> doneChecks_;
    Timer leaveTimer_;
    bool leaving_ = false;
    bool started_ = false;
};

}  // namespace nimbara
