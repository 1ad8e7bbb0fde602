#pragma once

#include "app/shop/checkout/payment_method_styles.h"

#include <QAbstractButton>

#include <functional>

namespace nimbara {

class ViewAnimation;

// One payment method of the list: an icon box, the label with an optional subtitle
// and brand marks, and a radio mark. A tap on an enabled tile chooses it; a disabled
// one ignores taps and may still show as chosen. Its look follows the choice over
// 200 ms.
class PaymentMethodTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 200;

    PaymentMethodTile(PaymentMethodTileContent content, bool selected, std::function<void(const QString& id)> onChosen,
                      QWidget* parent = nullptr);

    const PaymentMethodTileContent& content() const { return content_; }
    void setContent(PaymentMethodTileContent content);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // 0 not chosen .. 1 chosen, as drawn now.
    double selection() const;

    QSize sizeHint() const override;
    // A long subtitle takes a second line.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    double textWidth(double width) const;
    // The subtitle broken to `width`: at most two lines, the second shortened to fit.
    QStringList subtitleLines(double width) const;

    PaymentMethodTileContent content_;
    bool selected_;
    std::function<void(const QString&)> onChosen_;
    ViewAnimation* look_;
};

}  // namespace nimbara
