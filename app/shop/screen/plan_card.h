#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace nimbara {

class TextLabel;

// One plan in the shop: badge line, title, subtitle, the price block, and a
// full-width button. The whole card and its button run the same action. A card
// with a badge is highlighted (tinted, primary border, filled button).
class PlanCard : public QWidget {
    Q_OBJECT
public:
    // A line of the price block: its text, and whether it is struck through or bold.
    struct PriceLine {
        QString text;
        bool struck = false;
        bool strong = false;
    };

    PlanCard(const QString& title, const QString& subtitle, const QList<PriceLine>& prices, const QString& buttonLabel,
             const QString& badge, std::function<void()> onTap, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* badgeLabel() const { return badge_; }
    const QList<TextLabel*>& priceLabels() const { return prices_; }
    bool highlighted() const { return highlighted_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    std::function<void()> onTap_;
    bool highlighted_;
    TextLabel* badge_;
    TextLabel* title_;
    TextLabel* subtitle_;
    QList<TextLabel*> prices_;
    QList<PriceLine> lines_;
    QWidget* divider_;
    QPushButton* button_;
};

}  // namespace nimbara
