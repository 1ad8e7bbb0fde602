/*
 * Opens the session-expired dialog over a window holding one page button and drives it with
 * simulated keys, first without a cached configuration and then with one. The dialog's actions
 * append words to a shared list and the page button counts its clicks, so what a key did is read
 * from those two records. The first opening covers the focus ring and Escape, the second Enter.
 */
#include "app/root/view/session_expired_dialog.h"
#include "app/shell/ui/theme/app_theme.h"
#include "platform/seams/plugin_registry.h"
#include "support/fakes_haptics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace nimbara;

// The session dialog keeps the keyboard: Tab and Backtab go round its own buttons
// and the page under the barrier can neither take the focus nor a key; Enter presses
// the focused button, Escape dismisses it, and the focus goes back to the page.
TEST(SessionDialogKeyboard, TabStaysInsideEnterPressesEscapeDismisses) {
    registerPlugin<Haptics>(std::make_shared<test::FakeHaptics>());
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with a cached configuration" : "without");
        QWidget window;
        AppTheme::apply(&window, AppTheme::light());
        window.resize(390, 844);
        auto* column = new QVBoxLayout(&window);
        auto* pageButton = new QPushButton("page", &window);
        int pagePresses = 0;
        QObject::connect(pageButton, &QPushButton::clicked, [&pagePresses] { ++pagePresses; });
        column->addWidget(pageButton);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The page button must hold the focus before the dialog opens, because the test expects it
        // back there after each closing.
        pageButton->setFocus(Qt::TabFocusReason);

        QStringList ran;
        auto open = [&] {
            SessionExpiredDialog::Actions actions;
            actions.signInAgain = [&ran] { ran << "login"; };
            if (cached) actions.signOutAndStay = [&ran] { ran << "stay"; };
            actions.dismiss = [&ran] { ran << "dismiss"; };
            return SessionExpiredDialog::present(&window, actions, cached);
        };
        // Keys go to whichever widget has the focus at that moment. A failed ASSERT inside the
        // lambda leaves only the lambda, not the test.
        auto key = [](Qt::Key k) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), k);
        };

        SessionExpiredDialog* dialog = open();
        QList<QAbstractButton*> order{dialog->loginAgainButton()};
        if (cached) order << dialog->cancelButton();
        order << dialog->skipButton();
        // Two full rounds: four Tabs for two buttons, six for three. The modulo brings the
        // expected button back to the first one after the last.
        for (int i = 0; i < 2 * order.size(); ++i) {
            key(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << i;
        }
        key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), order.front());
        key(Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), order.back());
        pageButton->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        key(Qt::Key_Escape);
        EXPECT_EQ(ran, QStringList{"dismiss"});
        EXPECT_FALSE(SessionExpiredDialog::visibleDialog(&window));
        EXPECT_EQ(QApplication::focusWidget(), pageButton);
        EXPECT_EQ(pagePresses, 0);

        ran.clear();
        open();
        key(Qt::Key_Tab);
        key(Qt::Key_Return);
        // Pressing the sign-in button dismisses first and runs its own action second; the list was
        // cleared above, so both entries come from this one Enter.
        EXPECT_EQ(ran, QStringList({"dismiss", "login"}));
        EXPECT_EQ(QApplication::focusWidget(), pageButton);
        EXPECT_EQ(pagePresses, 0);
        // Carries out pending deferred deletions while the window and the captured list still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    PluginRegistry::clear();
}
