#pragma once

#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <set>

#include <qcoro/qcorotask.h>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class ScreenEntranceAnimations;

// "/referral": the member's referral programme in four tabs, "Overview",
// "Rewards", "Network" and "Earnings". Each tab asks the account holder for its
// figures the first time it is shown in a visit and again on refresh; the page
// only reads the holder and is rebuilt whenever it changes.
class CommissionsScreen : public QWidget {
    Q_OBJECT
public:
    enum Tab { overviewTab = 0, rewardsTab = 1, networkTab = 2, earningsTab = 3 };
    static constexpr int kTabCount = 4;

    explicit CommissionsScreen(QWidget* parent = nullptr);
    ~CommissionsScreen() override;

    int currentTab() const { return currentTab_; }
    // As a tap on the tab's label: shows it and loads it when this visit has not.
    void selectTab(int tab);
    const std::set<int>& loadedTabs() const { return loadedTabs_; }
    const QString& earningsPeriod() const { return earningsPeriod_; }
    // "month" or "year": which figure the earnings card shows; nothing is loaded.
    void setEarningsPeriod(const QString& period);

    // Loads what `tab` shows unless this visit loaded it already (or `force`);
    // nothing while signed out. Ends quietly when the page goes meanwhile.
    QCoro::Task<> loadTab(int tab, bool force = false);
    // Forces the current tab; the others load again when next shown.
    QCoro::Task<> refresh();

protected:
    bool event(QEvent* event) override;

private:
    static QCoro::Task<> loadTabOf(QPointer<CommissionsScreen> screen, int tab, bool force);
    static QCoro::Task<> refreshOf(QPointer<CommissionsScreen> screen);

    void watchHolder();
    void rebuild();
    // A change of the holder's figures: the shown tab's body is built again; the
    // frame (header, tab bar, a pull in progress) stays unless the spinner comes or goes.
    void onHolderChanged();
    bool showsSpinner() const;
    void placeBody(int tab);
    QWidget* buildHeader();
    QWidget* buildTabBar();
    QWidget* tabBody(int tab);
    void followEntrance(QWidget* view);

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QPointer<QStackedWidget> stack_;
    QObject* swipe_ = nullptr;  // watches the tabs' bodies for swipes
    bool spinnerShown_ = false;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    ScreenEntranceAnimations* entrance_;
    Timer firstLoad_;
    bool loadStarted_ = false;
    int currentTab_ = overviewTab;
    QString earningsPeriod_ = QStringLiteral("month");
    std::set<int> loadedTabs_;
};

}  // namespace nimbara
