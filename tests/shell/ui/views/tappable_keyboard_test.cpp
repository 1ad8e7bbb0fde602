#include "app/shell/ui/views/action_row.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/menu_tile.h"
#include "app/shell/ui/views/surface_card.h"
#include "platform/seams/plugin_registry.h"
#include "support/fakes_haptics.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace nimbara;

namespace {

struct Tappable {
    const char* name;
    // The view with `onTap`, or with no tap handler when it is empty.
    std::function<QWidget*(std::function<void()> onTap)> make;
};

const Tappable kTappables[] = {
    {"SurfaceCard", [](std::function<void()> onTap) { return new SurfaceCard(new QLabel("Language"), std::move(onTap)); }},
    {"MenuTile",
     [](std::function<void()> onTap) {
         return new MenuTile(AppIcons::infoIcon, "About", false, std::move(onTap), new QLabel("Version"));
     }},
    {"ActionRow",
     [](std::function<void()> onTap) { return new ActionRow(AppIcons::infoIcon, "Support", std::move(onTap)); }},
};

}  // namespace

// A card, tile or row with a tap handler is reached by Tab, shows that it has the
// focus, and Space, Enter and the keypad's Enter each tap it once; without a handler
// Tab passes it by. A click leaves the focus where it was.
TEST(TappableKeyboard, TabReachesTappablesAndSpaceOrEnterTapsThem) {
    registerPlugin<Haptics>(std::make_shared<test::FakeHaptics>());
    ResponsiveMetrics::init(390, 844);
    for (const Tappable& kind : kTappables) {
        for (const bool withHandler : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (withHandler ? " with a handler" : " without a handler"));
            QWidget window;
            AppTheme::apply(&window, AppTheme::light());
            window.resize(390, 600);
            auto* column = new QVBoxLayout(&window);
            // Made in tab order: the window's tab chain is the order widgets join it.
            auto* before = new QPushButton("before", &window);
            int taps = 0;
            std::function<void()> onTap;
            if (withHandler) onTap = [&taps] { ++taps; };
            QWidget* view = kind.make(onTap);
            view->setParent(&window);
            auto* after = new QPushButton("after", &window);
            column->addWidget(before);
            column->addWidget(view);
            column->addWidget(after);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

            before->setFocus(Qt::MouseFocusReason);
            QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 20));
            EXPECT_EQ(QApplication::focusWidget(), before);
            EXPECT_EQ(taps, withHandler ? 1 : 0);

            QTest::keyClick(before, Qt::Key_Tab);
            if (!withHandler) {
                EXPECT_EQ(QApplication::focusWidget(), after);
                continue;
            }
            ASSERT_EQ(QApplication::focusWidget(), view);
            const QImage ringed = view->grab().toImage();
            view->clearFocus();
            EXPECT_NE(view->grab().toImage(), ringed);
            view->setFocus(Qt::TabFocusReason);

            QTest::keyClick(view, Qt::Key_Space);
            QTest::keyClick(view, Qt::Key_Return);
            QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
            QTest::keyClick(view, Qt::Key_A);
            EXPECT_EQ(taps, 4);
        }
    }
    PluginRegistry::clear();
}
