#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QToolButton;

namespace nimbara {

class ApiProvider;
class LazyScrollList;
class PullToRefresh;
struct Notice;

// The notices page ("/notices"): the signed-in user's notices as the service sends
// them; a tap marks one read, "Mark all as read" shows while any is unread, and an
// administrator has the composer that sends a notice to every user. It keeps no data
// of its own: it shows the account holder's notices and rebuilds when it notifies.
class NoticesScreen : public QWidget {
    Q_OBJECT
public:
    explicit NoticesScreen(QWidget* parent = nullptr);
    ~NoticesScreen() override;

    // Loads the list; a failure says "Unable to refresh notices." when asked to.
    QCoro::Task<> refresh(bool showError = true);
    // A card's tap: marks an unread notice read.
    QCoro::Task<> tapNotice(QString noticeId);
    QCoro::Task<> markAllRead();
    // Opens the composer (administrators only).
    QCoro::Task<> compose();

    // One item for the header, then one per notice (or the spinner or the empty state).
    LazyScrollList* list() const { return list_; }
    PullToRefresh* pull() const { return pull_; }

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildHeader(bool admin, qint64 unread);
    QWidget* buildEmptyState();
    QWidget* buildCard(const Notice& notice);
    QWidget* buildItem(int index);

    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    QWidget* content_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    LazyScrollList* list_ = nullptr;
    // What the list's items were built from: the body they show and how many.
    enum class Body { loading, empty, cards };
    Body body_ = Body::loading;
    bool firstLoadQueued_ = false;
};

}  // namespace nimbara
