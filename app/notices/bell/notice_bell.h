#pragma once

#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace nimbara {

class ApiProvider;

// The round notice button of a page header with the unread badge. It keeps the
// count fresh (after its first frame, every 5 minutes and on each return to the
// foreground, the later ones behind one 60 s throttle shared by every bell), opens
// "/notices" (or "/login" when signed out), and brings up the popup of unseen
// notices when the count or the list grows.
class NoticeBell : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshPeriodMs = 5 * 60'000;
    static constexpr qint64 kThrottleMs = 60'000;
    static constexpr int kDiameter = 40;
    static constexpr int kBadgeOutset = 3;

    explicit NoticeBell(QWidget* parent = nullptr);
    ~NoticeBell() override;

    // Starts a count refresh unless there is no signed-in holder or one started less
    // than 60 s ago (on the time source's clock); answers whether it started one.
    static bool refreshThrottled(ApiProvider* holder);
    // The start of the last refresh of any bell, none before the first.
    static std::optional<qint64>& lastRefreshMs();
    // "99+" from 100 on, else the count.
    static QString badgeTextFor(qint64 count);
    // Gives the page headers below the notices their bell (PagePlugins).
    static void install();

    QAbstractButton* button() const;
    QWidget* badge() const;
    // The badge's text, empty while it is hidden.
    QString badgeText() const;
    // The bell is drawn filled (a count of 1 or more).
    bool filledIcon() const;
    // What the bell shows now.
    qint64 shownCount() const { return count_; }
    bool signedInAtLastBuild() const { return signedIn_; }

    // The tap: "/notices" when signed in at the last build, else "/login".
    void tap();

protected:
    bool event(QEvent* event) override;

private:
    class Button;
    class Badge;

    void firstFrame();
    bool lookUpHolder();
    void attach();
    void rebuild();
    void refreshLater();
    void relayout();

    Button* button_;
    Badge* badge_;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    QMetaObject::Connection lifecycleConnection_;
    Timer refreshTimer_;
    std::optional<qint64> previousCount_;
    std::optional<qint64> previousNoticeCount_;
    qint64 count_ = 0;
    bool signedIn_ = false;
    bool framed_ = false;
};

}  // namespace nimbara
