/*
 * Checks the bottom sheet dialogs from opening to result: each test puts a top-level window on a
 * manual clock, opens a sheet, advances the clock past the transition and then reads geometry,
 * labels or colours. Input is sent as real mouse and key events, so the sheet's own handling
 * decides whether it closes. The show functions return an awaitable whose value is what the sheet
 * was closed with, and an invalid QVariant stands for a dismissal. The clock has to be advanced
 * after opening and again after closing, because transitions move only with it. The last test
 * needs no sheet and checks only the colours and label of the action button.
 */
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/dialogs/message_dialog.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/time_source.h"
#include "support/test_support.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace nimbara;

namespace {

// Tests advance by this much after each open, close or drag; a shorter step could leave the sheet
// in mid-transition, with geometry that is not yet final.
constexpr qint64 kSettle = 400;  // longer than any sheet transition

// A top-level window of a design size, as the router's window would be.
struct TestWindow {
    // The theme is applied before the widget is shown, and the metrics are initialised last, when
    // the widget already has the size they are to be based on.
    explicit TestWindow(QSize size, const AppTheme& theme = AppTheme::light()) {
        AppTheme::apply(&widget, theme);
        widget.resize(size);
        widget.show();
        ResponsiveMetrics::init(&widget);
    }
    QWidget widget;
};

// The button looks up the top sheet when it is tapped, not when it is built, so it can be created
// before its sheet exists. The value is captured by copy. With the default, an invalid QVariant,
// the result of a tap cannot be told from a dismissal, so tests that must tell them apart pass a
// value.
DialogAction* closeAction(QWidget* context, QVariant value = {}) {
    return new DialogAction(
        "Done", [context, value] { ModalSheet::closeTop(context, value); },
        DialogAction::Style{.color = std::nullopt, .filled = true, .destructive = false});
}

// Gives null both when no sheet is open and when the top sheet holds something other than an
// AppDialog.
AppDialog* openDialog(QWidget* window) {
    ModalSheet* sheet = ModalSheet::top(window);
    return sheet ? qobject_cast<AppDialog*>(sheet->content()) : nullptr;
}

// Drags `dy` down from `from`; the pointer's screen position is what counts, and the
// sheet under it moves along.
void drag(QWidget* on, QPoint from, int dy, ManualClock* clock = nullptr, qint64 stepMs = 0) {
    // The start is fixed in screen coordinates before the press. The widget moves with the sheet
    // during the drag, so each later point is mapped back to local coordinates at the moment it is
    // sent; local points worked out in advance would drift by the distance already moved.
    const QPoint start = on->mapToGlobal(from);
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        // Time passes before each of the four moves and not before the release, so a drag lasts
        // four times stepMs: 800 ms for a step of 200, 40 ms for a step of 10. Without a clock the
        // whole drag happens at one instant of the manual time.
        if (clock && stepMs) clock->advance(stepMs);
        // Multiplying before dividing keeps the last move exactly on dy: for 197 the offsets are
        // 49, 98, 147 and 197.
        QTest::mouseMove(on, on->mapFromGlobal(start + QPoint(0, dy * i / steps)));
    }
    QTest::mouseRelease(on, Qt::LeftButton, {}, on->mapFromGlobal(start + QPoint(0, dy)));
}

}  // namespace

// The sheet is 0.7 of the window high; it spans a phone window and is held to the
// standard 640 width, centred, on tablet and desktop windows. It follows a resize.
TEST(AppDialog, SheetSizePerDeviceClass) {
    struct Case {
        QSize window;
        QRect sheet;
    };
    // Heights are rounded from 0.7 of the window: 590.8 gives 591, 835.8 gives 836, and 900 gives
    // 630. The left edge is half of what 640 leaves over: (834 - 640) / 2 = 97 and (1440 - 640) /
    // 2 = 400. The top is the window height less the sheet height, which keeps the sheet on the
    // bottom edge.
    const Case cases[] = {
        {{390, 844}, {0, 844 - 591, 390, 591}},
        {{834, 1194}, {97, 1194 - 836, 640, 836}},
        {{1440, 900}, {400, 900 - 630, 640, 630}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        // Declared before the window, so it is destroyed after it and the window never outlives
        // the clock its transitions run on.
        ScopedManualClock clock;
        TestWindow window(c.window);
        auto shown = showAppDialog(&window.widget, "Details", AppIcons::infoIcon, new QLabel("body"),
                                   closeAction(&window.widget));
        clock.clock.advance(kSettle);
        ModalSheet* sheet = ModalSheet::top(&window.widget);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->sheet()->geometry(), c.sheet);
        EXPECT_EQ(sheet->content()->size(), c.sheet.size());

        window.widget.resize(c.window.width(), c.window.height() / 2);
        // Checked without advancing the clock: the new height applies at once, not through a
        // transition. For the phone window 844 / 2 = 422, and 0.7 of that rounds to 295.
        EXPECT_EQ(sheet->sheet()->height(), qRound(0.7 * (c.window.height() / 2)));
        sheet->dismiss();
        clock.clock.advance(kSettle);
        EXPECT_FALSE(test::await(std::move(shown)).isValid());
    }
}

TEST(AppDialog, LongTitleEndsWithAnEllipsisOnOneLine) {
    ScopedManualClock clock;
    TestWindow window({390, 844});
    // Fifty characters four times over, far more than one line of a 390 wide window can hold.
    const QString longTitle = QString("Transaction details for your most recent purchase ").repeated(4);
    auto shown = showAppDialog(&window.widget, longTitle, AppIcons::documentIcon, new QLabel("x"),
                               closeAction(&window.widget));
    clock.clock.advance(kSettle);
    AppDialog* dialog = openDialog(&window.widget);
    ASSERT_NE(dialog, nullptr);
    ElidedLabel* title = dialog->titleLabel();
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->displayedText().endsWith(QChar(0x2026)));
    // One pixel of slack is allowed over the font height; a title wrapped onto a second line would
    // be well above it.
    EXPECT_LE(title->height(), QFontMetrics(title->font()).height() + 1);  // one line
    EXPECT_LE(title->geometry().right(), dialog->width());

    // The first dialog is closed and its result taken before the second opens, so the short title
    // is measured with no other sheet in the window.
    ModalSheet::closeTop(&window.widget);
    clock.clock.advance(kSettle);
    test::await(std::move(shown));

    auto shortOne = showAppDialog(&window.widget, "Order", AppIcons::orderIcon, new QLabel("x"),
                                  closeAction(&window.widget));
    clock.clock.advance(kSettle);
    EXPECT_FALSE(openDialog(&window.widget)->titleLabel()->isElided());
    ModalSheet::closeTop(&window.widget);
    clock.clock.advance(kSettle);
    test::await(std::move(shortOne));
}

TEST(AppDialog, ClosesWithTheValueAnActionGives) {
    ScopedManualClock clock;
    TestWindow window({834, 1194});
    auto shown = showAppDialog(&window.widget, "Pick", AppIcons::checkIcon, new QLabel("x"),
                               closeAction(&window.widget, 42));
    clock.clock.advance(kSettle);
    AppDialog* dialog = openDialog(&window.widget);
    ASSERT_NE(dialog, nullptr);
    // The click runs the callback from closeAction, which closes the top sheet with 42; the same
    // value then comes out of the awaited call.
    QTest::mouseClick(dialog->action(), Qt::LeftButton);
    clock.clock.advance(kSettle);
    EXPECT_EQ(test::await(std::move(shown)).toInt(), 42);
    EXPECT_EQ(ModalSheet::top(&window.widget), nullptr);
}

TEST(AppDialog, DismissedByBackdropTapAndEscapeWithNoValue) {
    ScopedManualClock clock;
    TestWindow window({1440, 900});
    // The action carries the value 1, so an invalid result proves that the dialog was dismissed
    // and the action did not run.
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape);
        auto shown = showAppDialog(&window.widget, "T", AppIcons::infoIcon, new QLabel("x"),
                                   closeAction(&window.widget, 1));
        clock.clock.advance(kSettle);
        ModalSheet* sheet = ModalSheet::top(&window.widget);
        ASSERT_NE(sheet, nullptr);
        if (byEscape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            // The click goes to the ModalSheet, which also covers the dimmed area. In this window
            // the panel starts at x 400 and y 270, so the point (20, 20) is outside it.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, 20));  // the dimmed area
        }
        clock.clock.advance(kSettle);
        EXPECT_FALSE(test::await(std::move(shown)).isValid());
        EXPECT_EQ(ModalSheet::top(&window.widget), nullptr);
    }
}

// A sheet whose content must finish work before it goes: every way the user has to
// dismiss it asks the content instead, and the sheet stays until the content closes it.
TEST(ModalSheet, ADismissHandlerTakesEveryWayToDismiss) {
    // The clock is passed to every way of dismissing because the drag needs time to pass between
    // its moves; the others ignore it.
    struct Case {
        const char* name;
        std::function<void(ModalSheet*, ManualClock&)> dismiss;
    };
    const Case cases[] = {
        {"escape", [](ModalSheet* s, ManualClock&) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"back key", [](ModalSheet* s, ManualClock&) { QTest::keyClick(s, Qt::Key_Back); }},
        {"back mouse button", [](ModalSheet* s, ManualClock&) { QTest::mouseClick(s->content(), Qt::BackButton, {}, QPoint(10, 10)); }},
        {"backdrop", [](ModalSheet* s, ManualClock&) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(20, 20)); }},
        {"drag", [](ModalSheet* s, ManualClock& c) { drag(s->content(), QPoint(195, 10), s->restingRect().height() * 3 / 4, &c, 10); }},
    };
    ScopedManualClock clock;
    TestWindow window({390, 844});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* content = new QLabel("busy");
        // A bare label asks for little more than a line of text; the minimum gives the drag a
        // content tall enough to press and pull.
        content->setMinimumHeight(300);
        ModalSheet* sheet = ModalSheet::present(&window.widget, content);
        int asked = 0;
        // The handler refers to a local of this loop round, so the sheet has to be gone before the
        // round ends.
        sheet->setDismissHandler([&asked] { ++asked; });
        clock.clock.advance(kSettle);
        const QRect resting = sheet->sheet()->geometry();
        c.dismiss(sheet, clock.clock);
        clock.clock.advance(kSettle);
        // Exactly one: a gesture made of several events, such as the drag with its press, moves
        // and release, must still ask only once.
        EXPECT_EQ(asked, 1);
        // Fatal on failure, because the lines after it use the sheet pointer, which may no longer
        // be valid if the sheet has closed.
        ASSERT_EQ(ModalSheet::top(&window.widget), sheet);
        EXPECT_FALSE(sheet->isClosing());
        EXPECT_EQ(sheet->sheet()->geometry(), resting);  // a drag settles back
        // closeWith goes past the handler and really closes the sheet. That is how content ends
        // its own sheet, and it leaves the window empty for the next case.
        sheet->closeWith(7);
        clock.clock.advance(kSettle);
        EXPECT_EQ(ModalSheet::top(&window.widget), nullptr);
    }
}

TEST(MessageDialog, DraggedDownClosesWithNone) {
    ScopedManualClock clock;
    TestWindow window({390, 844});
    auto shown = showMessageDialog(&window.widget, "Monthly Usage Limit", "Your monthly usage is used up.");
    clock.clock.advance(kSettle);
    AppDialog* dialog = openDialog(&window.widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->action()->label(), "Close");
    EXPECT_TRUE(dialog->action()->style().filled);
    ASSERT_NE(qobject_cast<DialogBody*>(dialog->content()), nullptr);

    // No clock is given, so manual time stands still during this drag of 0.6 of the dialog's
    // height.
    drag(dialog, QPoint(195, 10), qRound(dialog->height() * 0.6));
    clock.clock.advance(kSettle);
    EXPECT_FALSE(test::await(std::move(shown)).isValid());
    EXPECT_EQ(ModalSheet::top(&window.widget), nullptr);
}

TEST(MessageDialog, TheCloseLabelIsTheCataloguesInTheViewsLanguage) {
    ScopedManualClock clock;
    TestWindow window({390, 844});
    // The catalogue is attached to the window before the dialog is opened, so it is in place when
    // the dialog takes its label; the title and message are passed in as finished text.
    AppLocalizations::provide(&window.widget, localizationsForLocale(LocaleId(u"zh")));
    auto shown = showMessageDialog(&window.widget, "Title", "Message");
    clock.clock.advance(kSettle);
    AppDialog* dialog = openDialog(&window.widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->action()->label(), QStringLiteral("關閉"));
    dialog->action()->click();
    clock.clock.advance(kSettle);
    test::await(std::move(shown));
}

TEST(MessageDialog, ShortDragSettlesBackAndAFlingCloses) {
    ScopedManualClock clock;
    TestWindow window({390, 844});
    auto shown = showMessageDialog(&window.widget, "Title", "Message");
    clock.clock.advance(kSettle);
    ModalSheet* sheet = ModalSheet::top(&window.widget);
    ASSERT_NE(sheet, nullptr);
    // Taken after the opening transition has ended, so it is the place the sheet has to return to.
    // Both drags below use the same distance and differ only in time, 800 ms against 40 ms, which
    // leaves speed as the only thing that can decide between them.
    const QRect resting = sheet->sheet()->geometry();

    // A third of the height, slowly: back where it was, still open.
    drag(sheet->content(), QPoint(195, 10), resting.height() / 3, &clock.clock, 200);
    clock.clock.advance(kSettle);
    EXPECT_EQ(ModalSheet::top(&window.widget), sheet);
    EXPECT_EQ(sheet->sheet()->geometry(), resting);

    // The same distance, fast: closes.
    drag(sheet->content(), QPoint(195, 10), resting.height() / 3, &clock.clock, 10);
    clock.clock.advance(kSettle);
    EXPECT_FALSE(test::await(std::move(shown)).isValid());
}

TEST(MessageDialog, CloseButtonClosesIt) {
    ScopedManualClock clock;
    TestWindow window({1440, 900}, AppTheme::dark());
    auto shown = showMessageDialog(&window.widget, "Title", "Line one\nLine <b>two</b>");
    clock.clock.advance(kSettle);
    AppDialog* dialog = openDialog(&window.widget);
    ASSERT_NE(dialog, nullptr);
    // The sheet takes the theme of its window.
    const QImage shot = dialog->grab().toImage();
    // Taken from the middle of the second row from the bottom, using the image's own size so that
    // it holds at any device pixel ratio. Lightness runs from 0 to 255, so a value under 60 means
    // a dark background.
    const QColor mid = shot.pixelColor(shot.width() / 2, shot.height() - 2);
    EXPECT_LT(mid.lightness(), 60);
    // The message stays plain text: markup in it is shown, not applied.
    auto* body = qobject_cast<DialogBody*>(dialog->content());
    ASSERT_NE(body, nullptr);
    auto* text = qobject_cast<QLabel*>(body->child());
    ASSERT_NE(text, nullptr);
    // The label holds the message with its angle brackets escaped. Set unescaped, the text could
    // be detected by QLabel as rich text and the second word would turn bold.
    EXPECT_TRUE(text->text().contains("&lt;b&gt;two&lt;/b&gt;"));

    QTest::mouseClick(dialog->action(), Qt::LeftButton);
    clock.clock.advance(kSettle);
    EXPECT_FALSE(test::await(std::move(shown)).isValid());
    EXPECT_EQ(ModalSheet::top(&window.widget), nullptr);
}

// The look of an action by kind: destructive, filled or tonal, with an explicit colour
// replacing the background of its kind only.
TEST(DialogAction, ColoursByKind) {
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    const AppTheme& theme = AppTheme::light();
    const QColor custom(0x12, 0x34, 0x56);
    struct Case {
        DialogActionStyle style;
        QColor background;
        QColor foreground;
    };
    // The foreground follows the kind even when a colour is given: a destructive action keeps the
    // error colour on the custom background, and a filled one keeps onPrimary. Filled together
    // with destructive still takes the destructive foreground.
    const Case cases[] = {
        {{.color = std::nullopt, .filled = false, .destructive = true}, AppTheme::withOpacity(theme.error, 0.10),
         theme.error},
        {{.color = custom, .filled = true, .destructive = true}, custom, theme.error},
        {{.color = std::nullopt, .filled = true, .destructive = false}, theme.primary, theme.onPrimary},
        {{.color = custom, .filled = true, .destructive = false}, custom, theme.onPrimary},
        {{.color = custom, .filled = false, .destructive = false}, custom, theme.onSecondaryContainer},
    };
    for (const Case& c : cases) {
        // The window is the parent and deletes the actions when it goes out of scope; it was given
        // the light theme first, the one the expected colours are read from.
        auto* action = new DialogAction("Remove Device", [] {}, c.style, &window);
        EXPECT_EQ(action->background(), c.background);
        EXPECT_EQ(action->foreground(), c.foreground);
    }
    // A label with "&" is painted as it is and makes no keyboard shortcut.
    DialogAction terms("Terms & Conditions", [] {});
    // Qt buttons read a single ampersand in their text as the mark of a shortcut key, so the label
    // must come back unchanged while the shortcut stays empty.
    EXPECT_EQ(terms.label(), "Terms & Conditions");
    EXPECT_TRUE(terms.shortcut().isEmpty());
}
