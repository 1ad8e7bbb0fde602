#pragma once

#include "app/shell/ui/dialogs/barrier_overlay.h"

#include <QPointer>

#include <functional>

class QAbstractButton;

namespace nimbara {

// The dialog shown when the service needs a session App does not have: "Login
// Again", "Cancel" (offered only while an engine configuration is cached) and
// "Skip", on a card over a dark barrier above every route. A tap on the barrier, the
// Escape key or any button closes it; closing runs the dismiss action first, then
// the button's own action.
class SessionExpiredDialog : public BarrierOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 340;
    static inline const QColor kBarrierColor{0, 0, 0, 0xDD};

    struct Actions {
        std::function<void()> signInAgain;
        std::function<void()> signOutAndStay;  // none: no "Cancel"
        std::function<void()> dismiss;
    };

    // Shows the dialog over the window of `context`.
    static SessionExpiredDialog* present(QWidget* context, Actions actions, bool hasCachedConfig);
    // The dialog shown over the window of `context`, or none.
    static SessionExpiredDialog* visibleDialog(const QWidget* context);

    bool hasCachedConfig() const { return hasCachedConfig_; }
    QAbstractButton* loginAgainButton() const { return loginAgain_; }
    QAbstractButton* cancelButton() const { return cancel_; }  // none without a cached configuration
    QAbstractButton* skipButton() const { return skip_; }
    QWidget* card() const override;

    // Closes the dialog as a tap on the barrier does.
    void dismiss() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Card;
    SessionExpiredDialog(QWidget* window, Actions actions, bool hasCachedConfig);
    void closeWith(const std::function<void()>& then);
    void relayout() override;

    Actions actions_;
    bool hasCachedConfig_;
    Card* card_;
    QAbstractButton* loginAgain_;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* skip_;
    bool closed_ = false;
};

}  // namespace nimbara
