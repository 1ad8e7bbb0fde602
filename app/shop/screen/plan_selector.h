#pragma once

#include "app/backend/envelope/json.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

namespace nimbara {

class TextLabel;

// The plan in detail with a quantity of 1 to 12 consecutive periods, the total
// amount and duration. "Purchase Now" hands the quantity to `onConfirm`; the
// dialog does not close itself (the caller does). It changes no data.
class PlanSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinQuantity = 1;
    static constexpr int kMaxQuantity = 12;
    static constexpr int kQuickPicks[4] = {1, 3, 6, 12};

    PlanSelector(Json plan, std::function<void(int quantity)> onConfirm, QWidget* parent = nullptr);

    // "displayPrice", else "price", else 0, in cents.
    static double unitCents(const Json& plan);
    // "period" (30 when absent) cut to whole days.
    static qint64 unitDays(const Json& plan);
    // The plan's "color" (ARGB) when it has one, else `fallback`.
    static QColor accentOf(const Json& plan, const QColor& fallback);

    int quantity() const { return quantity_; }
    void setQuantity(int quantity);
    QString amountText() const;
    QString durationText() const;
    QToolButton* minusButton() const { return minus_; }
    QToolButton* plusButton() const { return plus_; }
    const QList<QPushButton*>& chips() const { return chips_; }
    QPushButton* purchaseButton() const { return purchase_; }
    QToolButton* closeButton() const { return close_; }
    QColor accent() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refresh();

    Json plan_;
    std::function<void(int)> onConfirm_;
    int quantity_ = kMinQuantity;
    QToolButton* close_ = nullptr;
    QToolButton* minus_ = nullptr;
    QToolButton* plus_ = nullptr;
    TextLabel* quantityText_ = nullptr;
    QList<QPushButton*> chips_;
    TextLabel* amount_ = nullptr;
    TextLabel* duration_ = nullptr;
    QPushButton* purchase_ = nullptr;
    QList<QWidget*> accented_;
};

}  // namespace nimbara
