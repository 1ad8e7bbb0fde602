/*
 * Shows toasts through ZizMessenger in a real window and reads back the strip that is visible. The
 * fixture supplies a manual clock, fake haptics and a child widget as the calling view; most
 * timing checks stop one millisecond before a deadline and then step onto it. The messenger's root
 * provider and the plugin registry outlast a single test, so the fixture resets both.
 */
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "platform/seams/clipboard.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "support/fakes_clipboard.h"
#include "support/fakes_haptics.h"

using namespace nimbara;

namespace {

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry a
// reference to a test's local list.
QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& message) { debugLines << message; }

class ZizMessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the fake goes in, so nothing an earlier test registered is left beside
        // it.
        PluginRegistry::clear();
        registerPlugin<Haptics>(haptics);
        ResponsiveMetrics::init(390, 844);
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        view = new QWidget(window.get());
        window->show();
    }
    void TearDown() override {
        // Dropped first because a test may have set a lambda that captures this fixture; left in
        // place, it would refer to a destroyed object in the next test.
        ZizMessenger::setRootContextProvider({});
        window.reset();
        PluginRegistry::clear();
    }

    MessageStrip* shown() const { return ZizMessenger::visibleMessage(window.get()); }

    ScopedManualClock time;  // first: outlives the window and its timers
    std::shared_ptr<test::FakeHaptics> haptics = std::make_shared<test::FakeHaptics>();
    std::unique_ptr<QWidget> window;
    QWidget* view = nullptr;
};

TEST_F(ZizMessengerTest, EachKindHasItsLookHapticAndDuration) {
    const AppTheme& theme = AppTheme::of(view);
    struct Case {
        std::function<void(QWidget*)> show;
        ZizMessengerType kind;
        qint64 durationMs;
        QColor background;
        QColor foreground;
        HapticFeedback haptic;
    };
    // Error and info are compared with theme colours, success and warning with fixed ones. The
    // last case passes 4000 ms to show that an explicit duration wins over the warning's usual
    // 2500.
    const std::vector<Case> cases{
        {[](QWidget* v) { showSuccessToast(v, "Saved"); }, ZizMessengerType::success, 2500, QColor("#4CAF50"),
         Qt::white, HapticFeedback::lightImpact},
        {[](QWidget* v) { showErrorToast(v, "Failed"); }, ZizMessengerType::error, 2500, theme.error, theme.onError,
         HapticFeedback::heavyImpact},
        {[](QWidget* v) { showWarningToast(v, "Careful"); }, ZizMessengerType::warning, 2500, QColor("#FF9800"),
         Qt::white, HapticFeedback::mediumImpact},
        {[](QWidget* v) { showInfoToast(v, "Note"); }, ZizMessengerType::info, 1500, theme.primary, theme.onPrimary,
         HapticFeedback::lightImpact},
        {[](QWidget* v) { showWarningToast(v, "Longer", 4000); }, ZizMessengerType::warning, 4000, QColor("#FF9800"),
         Qt::white, HapticFeedback::mediumImpact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The fake adds to this list on every haptic, so without clearing it the second case would
        // still see the first one's.
        haptics->played.clear();
        c.show(view);
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(shown()->kind(), c.kind);
        EXPECT_EQ(shown()->background(), c.background);
        EXPECT_EQ(shown()->foreground(), c.foreground);
        EXPECT_EQ(haptics->played, std::vector<HapticFeedback>{c.haptic});
        // For a 2500 ms message this stops at 2499 with the strip still up; the next step lands on
        // 2500, which also leaves nothing visible for the following case.
        time.clock.advance(c.durationMs - 1);
        EXPECT_NE(shown(), nullptr);
        time.clock.advance(1);
        EXPECT_EQ(shown(), nullptr);
    }
}

// The error starts at 1000 and by itself would last until 3500, but the success timer, pending
// since time 0, ends it at 2500.
TEST_F(ZizMessengerTest, NewMessageReplacesTheShownOneAndTheOldTimerHidesTheNewOne) {
    showSuccessToast(view, "Saved");
    MessageStrip* first = shown();
    time.clock.advance(1000);
    showErrorToast(view, "Failed");
    ASSERT_NE(shown(), nullptr);
    EXPECT_NE(shown(), first);
    EXPECT_EQ(shown()->message(), "Failed");
    int visible = 0;
    for (auto* strip : window->findChildren<MessageStrip*>()) visible += strip->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);

    // The success message's own timer fires 2.5 s after it and hides whatever is shown.
    time.clock.advance(1499);
    EXPECT_NE(shown(), nullptr);
    time.clock.advance(1);
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(ZizMessengerTest, OldTimerLeavesTheMessageAloneWhenItsViewIsGone) {
    showSuccessToast(view, "Saved");
    time.clock.advance(1000);
    // Shown through the window, so deleting view touches the first message's timer and not this
    // one's.
    showErrorToast(window.get(), "Failed");
    delete view;
    time.clock.advance(1500);  // 2.5 s after the first: its view is gone
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->message(), "Failed");
    time.clock.advance(1000);  // the error's own 2.5 s
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(ZizMessengerTest, MessageWithActionHasNoExtraHideTimer) {
    int pressed = 0;
    showInfoToast(view, "Copied", MessageAction{"Undo", [&] { ++pressed; }}, 3000);
    time.clock.advance(1000);
    // Starts at 1000 with 5000 ms, so it is due to go at 6000. Had the first message left a timer
    // behind, as the plain toasts do, this one would vanish at 3000.
    showInfoToast(view, "Again", MessageAction{"Keep & Undo", [&] { ++pressed; }}, 5000);
    time.clock.advance(2000);  // 3 s: the first one set no timer of its own
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->message(), "Again");

    ASSERT_NE(shown()->actionButton(), nullptr);
    // The label shows as it is: its "&" makes no mnemonic.
    EXPECT_TRUE(shown()->actionButton()->shortcut().isEmpty());
    // Button text needs a doubled ampersand to show one; folding it back gives the label the
    // caller passed.
    EXPECT_EQ(shown()->actionButton()->text().replace("&&", "&"), "Keep & Undo");
    shown()->actionButton()->click();
    EXPECT_EQ(pressed, 1);

    // Reaches 5999, which also shows that pressing the action does not close the strip.
    time.clock.advance(2999);
    EXPECT_NE(shown(), nullptr);
    time.clock.advance(1);
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(ZizMessengerTest, WithoutViewUsesTheRootOrOnlyPrintsTheMessage) {
    debugLines.clear();
    // Captures this one call and puts the earlier handler back before the checks, so their own
    // output is not swallowed.
    const auto previous = qInstallMessageHandler(captureDebug);
    showErrorToast(nullptr, "Lost");
    qInstallMessageHandler(previous);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_TRUE(haptics->played.empty());
    EXPECT_TRUE(debugLines.contains("[ZizMessenger] No context available to show message: Lost")) << debugLines.join('\n').toStdString();

    ZizMessenger::setRootContextProvider([this] { return view; });
    showErrorToast(nullptr, "Found");
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->message(), "Found");
}

TEST_F(ZizMessengerTest, VeryLongTextIsCutToTwoLines) {
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("word%1 ").arg(i);
    text += QString(500, QChar('x'));  // and one word longer than the strip
    showErrorToast(view, text);
    MessageStrip* strip = shown();
    ASSERT_NE(strip, nullptr);
    // The full text stays available from message(); the cut applies to shownLines(), whose last
    // line ends in an ellipsis.
    EXPECT_EQ(strip->message(), text);
    const QStringList lines = strip->shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_LT(strip->height(), 200);
    EXPECT_LE(strip->geometry().right(), window->width());
    EXPECT_LE(strip->geometry().bottom(), window->height());

    const QFont font = strip->font();
    EXPECT_EQ(MessageStrip::layoutLines("Short", font, 300, 2), QStringList{"Short"});
    // With no spaces the text has to be broken inside the word. The next check has three explicit
    // lines and is capped at two.
    EXPECT_EQ(MessageStrip::layoutLines(QString(2000, QChar('y')), font, 300, 2).size(), 2);
    EXPECT_EQ(MessageStrip::layoutLines("one\ntwo\nthree", font, 300, 2).size(), 2);
}

TEST_F(ZizMessengerTest, StripFollowsTheWindowWidth) {
    showSuccessToast(view, "Saved");
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->width(), 390 - 32);
    // No new message is shown here: the strip already up must go from 358 to 568 by itself.
    window->resize(600, 844);
    EXPECT_EQ(shown()->width(), 600 - 32);
}

TEST(ClipboardSeam, DefaultIsTheDesktopClipboardAndFakesReplaceIt) {
    // There is no fixture here, so the test clears the registry at both ends; otherwise its fake
    // would stay registered for later tests.
    PluginRegistry::clear();
    plugin<Clipboard>().setText("ABC123");
    EXPECT_EQ(plugin<Clipboard>().text(), "ABC123");
    auto fake = std::make_shared<test::FakeClipboard>();
    registerPlugin<Clipboard>(fake);
    plugin<Clipboard>().setText("other");
    EXPECT_EQ(fake->content, "other");
    PluginRegistry::clear();
}

}  // namespace
