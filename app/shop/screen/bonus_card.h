#pragma once

#include "app/backend/envelope/json.h"
#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QPushButton;

namespace nimbara {

class TextLabel;

// One bonus of the shop: for a signed-in member its claim state (only a claimable
// card takes taps), for a signed-out user an offer that leads to registration.
class BonusCard : public QWidget {
    Q_OBJECT
public:
    enum class State { claimable, claimed, unavailable, offer };

    // The card of `bonus` for a user signed in or not; `onTap` runs on a tap of a
    // claimable card or an offer.
    BonusCard(const Json& bonus, bool signedIn, std::function<void()> onTap, QWidget* parent = nullptr);

    static State stateOf(const Json& bonus, bool signedIn);
    // The leading badge's icon: a circled check once claimed, else by name.
    static IconGlyph leadingIcon(const QString& name, State state);

    State state() const { return state_; }
    bool tappable() const { return state_ == State::claimable || state_ == State::offer; }
    QString titleText() const;
    QString amountText() const;
    QString chipText() const { return chipText_; }
    QString descriptionText() const;
    IconGlyph leadingGlyph() const { return leading_; }
    QColor accent() const { return accent_; }
    // A tap as the user makes it: nothing on a card that takes none.
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildChip(const QString& label, IconGlyph icon);

    State state_;
    QColor accent_;
    QColor onAccent_;
    IconGlyph leading_;
    QString chipText_;
    TextLabel* title_ = nullptr;
    TextLabel* amount_ = nullptr;
    TextLabel* description_ = nullptr;
    std::function<void()> onTap_;
};

}  // namespace nimbara
