#pragma once

#include "app/backend/envelope/json.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class LazyScrollList;
class PullToRefresh;
class StaggeredEntrance;

// "/order": the member's orders with their count and what was spent, the status
// filters (kept in the account holder), one card per order built as it scrolls
// into view, a details dialog and the cancelling of a pending order.
class OrdersScreen : public QWidget {
    Q_OBJECT
public:
    explicit OrdersScreen(QWidget* parent = nullptr);
    ~OrdersScreen() override;

    // Signed in: the holder's load, then a rebuild while the page is shown.
    QCoro::Task<> loadOrders();
    void showOrderDetails(const Json& order);
    // From the details dialog: closes it, cancels at the service, says how it went.
    QCoro::Task<> cancelOrder(Json order);

    LazyScrollList* list() const { return list_; }
    // The orders the list shows now (the holder's filtered list).
    const Json& shownOrders() const { return shown_; }
    // The cards' plan list: the holder's products, normalised.
    Json plans() const;
    // The cards' entrance, which starts with the first load.
    StaggeredEntrance* cardEntrance() const { return entrance_; }

protected:
    bool event(QEvent* event) override;

private:
    void watchHolder();
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildSummary();
    QWidget* buildFilters();
    QWidget* buildMessage(bool error);
    QWidget* buildCard(int index);
    void showList();
    bool takeOrders();

    QVBoxLayout* layout_;
    QWidget* top_ = nullptr;
    QWidget* message_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    LazyScrollList* list_ = nullptr;
    Json shown_ = Json::array();
    // What shown_ was taken from (holder, its list's revision, the filter), and whether
    // the list's items still have to follow it.
    struct Source {
        const ApiProvider* holder = nullptr;
        quint64 revision = 0;
        QString filter;
        bool operator==(const Source&) const = default;
    };
    std::optional<Source> shownSource_;
    bool listStale_ = false;
    Json plans_ = Json::array();
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    bool loadStarted_ = false;
    StaggeredEntrance* entrance_;
};

}  // namespace nimbara
