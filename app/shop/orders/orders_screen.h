#pragma once

#include "app/backend/envelope/json.h"
#include "app/shell/ui/views/list_page.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;
class StaggeredEntrance;

// "/order": the member's orders with their count and what was spent, the status
// filters (kept in the account holder), one card per order built as it scrolls
// into view, a details dialog and the cancelling of a pending order.
class OrdersScreen : public HolderListPage<ApiProvider> {
    Q_OBJECT
public:
    explicit OrdersScreen(QWidget* parent = nullptr);
    ~OrdersScreen() override;

    // Signed in: the holder's load, then a rebuild while the page is shown.
    QCoro::Task<> loadOrders();
    void showOrderDetails(const Json& order);
    // From the details dialog: closes it, cancels at the service, says how it went.
    QCoro::Task<> cancelOrder(Json order);

    // The orders the list shows now (the holder's filtered list).
    const Json& shownOrders() const { return shown_; }
    // The cards' plan list: the holder's products, normalised.
    Json plans() const;
    // The cards' entrance, which starts with the first load.
    StaggeredEntrance* cardEntrance() const { return entrance_; }

private:
    QCoro::Task<> loadPage() override;
    void firstLoadStarts() override;
    QString title() const override;
    bool loading() const override;
    bool hasEntries() const override;
    QWidget* buildSummary() override;
    std::vector<Chip> chips() const override;
    QString chosenFilter() const override;
    void chooseFilter(const QString& value) override;
    quint64 rowsRevision() const override;
    bool takeRows() override;
    int rowCount() const override;
    QWidget* buildRow(int index) override;
    Message emptyMessage() const override;
    std::optional<Message> errorMessage() const override;
    std::optional<Message> unavailableMessage() const override;

    Json shown_ = Json::array();
    Json plans_ = Json::array();
    StaggeredEntrance* entrance_;
};

}  // namespace nimbara
