#pragma once

#include "app/shop/screen/membership_figures.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QPushButton;

namespace nimbara {

class TextLabel;

// The shop's membership section in one of its states: signed out (Sign In),
// loading, empty, expired (Renew Membership), active, and trial (Upgrade
// Membership). Built from the figures at one "now"; it does not tick by itself.
class MembershipCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> signIn;
        std::function<void()> renew;
        std::function<void()> upgrade;
    };

    MembershipCard(MembershipFigures::Card state, const Json& membership, const QDateTime& now, Actions actions,
                   QWidget* parent = nullptr);

    // days left <= 7: the error colour, <= 14: orange, else the primary colour.
    static QColor urgencyColour(qint64 daysLeft, const QColor& error, const QColor& primary);

    MembershipFigures::Card state() const { return state_; }
    QString titleText() const;
    QString subtitleText() const;
    QString dateText() const;
    QString timeLeftText() const;
    QColor timeLeftColour() const { return timeLeftColour_; }
    double progress() const { return figures_.progress; }
    QPushButton* actionButton() const { return action_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MembershipFigures::Card state_;
    MembershipFigures figures_;
    Actions actions_;
    TextLabel* title_ = nullptr;
    TextLabel* subtitle_ = nullptr;
    TextLabel* date_ = nullptr;
    TextLabel* timeLeft_ = nullptr;
    QWidget* bar_ = nullptr;
    QPushButton* action_ = nullptr;
    QColor timeLeftColour_;
};

}  // namespace nimbara
