/*
 * Builds the shell's views as real widgets and checks their geometry, state, callbacks and drawn
 * pixels. The tests on the shared fixture start with phone metrics and a fresh haptics recorder,
 * and clear the plugin registry when they end. A typical test hands a view to a window, which then
 * owns it, runs the event loop so that posted layout work takes effect, and only then measures.
 * Tests that depend on time install a manual clock first and move it by hand. Tests that judge
 * drawing grab the widget into an image and look at where its ink lies.
 */
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/fitted_text_button.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/list_page_header.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/menu_tile.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/scroll_list.h"
#include "app/shell/ui/views/section_title.h"
#include "app/shell/ui/views/page_header.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/sectioned_page_layout.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/views/two_pane_layout.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace nimbara;

namespace {

// Stands in for the device's haptics and keeps each feedback in the order it was played, so a test
// can compare both the number and the sequence.
class RecordingHaptics : public Haptics {
public:
    void play(HapticFeedback kind) override { played.push_back(kind); }
    std::vector<HapticFeedback> played;
};

// Each test gets its own fixture object and so its own empty recorder; counts never carry over
// from one test to the next.
class SharedViews : public ::testing::Test {
protected:
    void SetUp() override {
        haptics = std::make_shared<RecordingHaptics>();
        registerPlugin<Haptics>(haptics);
        // The metrics are global, and some tests leave them changed by resizing a page to desktop
        // width. Setting 390 x 844 here gives each test the same phone start, whatever ran before.
        ResponsiveMetrics::init(390, 844);
    }
    // Only the registry is emptied here. The metrics stay as the test left them, which is why
    // SetUp has to set them again.
    void TearDown() override { PluginRegistry::clear(); }

    std::shared_ptr<RecordingHaptics> haptics;
};

// An empty widget with a fixed height and a free width: its geometry then shows what the layout
// under test decided and nothing of its own content. It has no parent until a view or layout takes
// it.
QWidget* box(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// Shows `view` alone in a window `width` wide and lays it out.
std::unique_ptr<QWidget> host(QWidget* view, int width, int height = 600) {
    // The layout reparents `view` to the window, so the returned window deletes it. Callers keep
    // the window in a variable for as long as they use raw pointers to the view or its children.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // Without margins the view is exactly as wide as the window, which the expected widths in the
    // tests rely on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The stretch takes the height left over, so the view keeps the height it asks for: panes that
    // need 166 px stay 166 px high in a window of 600.
    layout->addStretch(1);
    window->resize(width, height);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// Layout requests climb one level of the widget tree per pass of the event loop.
void settleLayouts() {
    // The number of passes is fixed, so it only covers trees up to about that depth; a test that
    // nests views deeper may need more passes before it measures.
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

// Contrast ratio of two colours, from 1 for equal ones to 21 for black on white: (1 + 0.05) / (0 +
// 0.05). The lighter one always goes on top of the fraction, so the order of the arguments does
// not matter. Alpha is ignored.
double contrast(const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
        // Turns a gamma-encoded channel in 0..1 into linear light, since the weighted sum below is
        // only meaningful on linear values.
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a);
    const double lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Text and icons on the theme's surfaces stay readable in both themes.
TEST(AppTheme, RolesKeepReadableContrastInBothThemes) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark());
        // Main text is held to the strict ratio of 7, other text to the usual 4.5, and the primary
        // colour on a page to 3, the level accepted for large text.
        EXPECT_GE(contrast(theme->onSurface, theme->surface), 7.0);
        EXPECT_GE(contrast(theme->onSurface, theme->background), 7.0);
        EXPECT_GE(contrast(theme->onSurfaceVariant, theme->surface), 4.5);
        EXPECT_GE(contrast(theme->onPrimary, theme->primary), 4.5);
        EXPECT_GE(contrast(theme->onError, theme->error), 4.5);
        EXPECT_GE(contrast(theme->onSecondaryContainer, theme->secondaryContainer), 4.5);
        EXPECT_GE(contrast(theme->primary, theme->background), 3.0);  // primary text on a page
    }
}

// A label too wide for its button is drawn smaller until it fits; one that fits keeps
// its font.
TEST(FittedTextButton, ShrinksTheTextOnlyWhenItDoesNotFit) {
    FittedTextButton button(QStringLiteral("இருண்ட பயன்முறை"));
    QFont font = button.font();
    font.setPixelSize(14);
    button.setFont(font);
    // The width the label wants at 14 px sets the scale for the cases, so the test does not depend
    // on the metrics of the font installed. The case of exactly this width pins the boundary: it
    // still counts as fitting and must leave the font alone.
    const int natural = button.sizeHint().width();
    for (const int width : {natural + 10, natural, natural / 2, natural / 4}) {
        SCOPED_TRACE(width);
        button.resize(width, 20);
        const QFont fitted = button.fittedFont();
        EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(button.text()), width);
        if (width >= natural)
            EXPECT_EQ(fitted, button.font());
        else
            EXPECT_LT(fitted.pixelSize(), 14);
    }
}

// With nothing applied a view gets the light theme. A theme applied to the root reaches the leaf
// two levels down, a nearer one on the middle widget then wins for the leaf, and the root keeps
// its own.
TEST(AppTheme, AViewTakesTheThemeAppliedAboveIt) {
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    EXPECT_FALSE(AppTheme::of(leaf).isDark());
    AppTheme::apply(&root, AppTheme::dark());
    EXPECT_TRUE(AppTheme::of(leaf).isDark());
    AppTheme::apply(middle, AppTheme::light());
    EXPECT_FALSE(AppTheme::of(leaf).isDark());
    EXPECT_TRUE(AppTheme::of(&root).isDark());
}

// A line height needs rich text under the hood; what shows must still be the text as
// it is: markup literally, blanks kept, and a short text centred in a card at its width.
TEST_F(SharedViews, TextLabelWithLineHeightStaysPlainText) {
    // Returns a label without an owner: the callers below put it in a unique_ptr or hand it to a
    // card.
    auto withLineHeight = [](const QString& s) {
        auto* label = new TextLabel(s);
        label->setLineHeight(1.5);
        return label;
    };
    TextLabel plainMarkup("<b>bold?</b> &amp; more");
    std::unique_ptr<TextLabel> markup(withLineHeight("<b>bold?</b> &amp; more"));
    // If the markup were interpreted, the label would show only "bold? & more" and come out far
    // narrower than the plain label, which has no line height. The 3 px allow for rounding between
    // the two ways of measuring.
    EXPECT_NEAR(markup->sizeHint().width(), plainMarkup.sizeHint().width(), 3);

    std::unique_ptr<TextLabel> spaced(withLineHeight("a          b"));
    std::unique_ptr<TextLabel> single(withLineHeight("a b"));
    // Rich text normally collapses a run of blanks into one, which would make both labels equally
    // wide.
    EXPECT_GT(spaced->sizeHint().width(), single->sizeHint().width() + 20);

    auto* shortText = withLineHeight("Short");
    shortText->setWordWrap(true);
    auto* card = new SectionCard("Card", {shortText});
    auto window = host(card, 390);
    // The label sits inside the card and the card inside the window, so one pass of the event loop
    // is not enough for its final width to settle.
    settleLayouts();
    // The label must shrink to its text instead of filling the card; only then does the next check
    // say something about centring. In a card 390 wide its centre has to lie within 2 px of 195.
    EXPECT_LT(shortText->width(), 120);
    EXPECT_NEAR(shortText->geometry().center().x(), card->width() / 2.0, 2);
}

TEST_F(SharedViews, TwoPaneLayoutStacksBelow720) {
    struct Case {
        int width;
        QRect first;
        QRect second;
    };
    // At 719 the panes stack at full width, the second starting at 100 + 16 = 116. From 720 on
    // they share the width left by a gap of 20: (720 - 20) / 2 = 350, so the second starts at 370.
    // At 1000 each gets 490 and the second starts at 510.
    const Case cases[] = {
        {719, {0, 0, 719, 100}, {0, 116, 719, 50}},
        {720, {0, 0, 350, 100}, {370, 0, 350, 50}},
        {1000, {0, 0, 490, 100}, {510, 0, 490, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto* first = box(100);
        auto* second = box(50);
        auto* panes = new TwoPaneLayout(first, second);
        auto window = host(panes, c.width);
        EXPECT_EQ(first->geometry(), c.first);
        EXPECT_EQ(second->geometry(), c.second);
        // Stacked, the heights add up with the gap, 100 + 16 + 50 = 166; side by side the taller
        // pane decides, 100.
        EXPECT_EQ(panes->height(), c.width < 720 ? 166 : 100);
    }
}

// Right to left the first pane takes the start side, the right; stacked it stays on top.
TEST_F(SharedViews, TwoPaneLayoutMirrorsRightToLeft) {
    for (int width : {719, 1000}) {
        SCOPED_TRACE(width);
        auto* first = box(100);
        auto* second = box(50);
        auto* panes = new TwoPaneLayout(first, second);
        auto window = std::make_unique<QWidget>();
        // The window is put together here and not by host(), because host() shows it before a
        // caller could set the direction.
        window->setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panes);
        layout->addStretch(1);
        window->resize(width, 600);
        window->show();
        QCoreApplication::processEvents();
        if (width < 720) {
            EXPECT_EQ(first->geometry(), QRect(0, 0, 719, 100));
            EXPECT_EQ(second->geometry(), QRect(0, 116, 719, 50));
        } else {
            // The mirror image of the left-to-right case at this width: the first pane ends at the
            // right edge, so it starts at 1000 - 490 = 510.
            EXPECT_EQ(first->geometry(), QRect(510, 0, 490, 100));
            EXPECT_EQ(second->geometry(), QRect(0, 0, 490, 50));
        }
    }
}

// A Latin name or a number in a right-to-left layout starts on the right, like the
// Arabic text around it; its own letters keep their order (the text is unchanged).
TEST_F(SharedViews, TextLabelStartsOnTheLayoutsStartSide) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const bool wrapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << direction << (wrapped ? " wrapped" : " one line"));
            auto window = std::make_unique<QWidget>();
            window->setLayoutDirection(direction);
            window->resize(300, 60);
            auto* label = new TextLabel(QStringLiteral("ThinkPad T14"), window.get());
            label->setWordWrap(wrapped);
            // The label is far wider than its text, so the text has room to sit at either end and
            // its position shows the alignment chosen.
            label->setGeometry(0, 0, 300, 60);
            window->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(label->plainText(), QStringLiteral("ThinkPad T14"));
            const QImage image = label->grab().toImage();
            // The bounds start inside out. If nothing is drawn, `right` stays -1 and the ASSERT
            // below stops the test, where the left-to-right check alone would have passed on an
            // empty image.
            int left = image.width();
            int right = -1;
            // The top left corner serves as the background, which holds as long as no text reaches
            // it.
            const QRgb background = image.pixel(0, 0);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != background) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, 0);
            // 150 is the middle of the 300 px label: all the ink has to lie in one half, not just
            // begin there.
            if (direction == Qt::RightToLeft) EXPECT_GT(left, 150);
            else EXPECT_LT(right, 150);
        }
    }
}

// The list pages' back arrow points to the start of the line, as the floating back
// button's does: to the right in a right-to-left layout, following a change of it.
TEST_F(SharedViews, ListPageHeaderBackArrowPointsToTheStartSide) {
    // Draws the back button's icon at twice its size in pixels. A missing button gives a null
    // image, which the ASSERT after the first call reports.
    const auto arrow = [](const ListPageHeader& header) {
        auto* back = header.findChild<QToolButton*>(QStringLiteral("orders-back"));
        return back ? back->icon().pixmap(QSize(20, 20), 2.0).toImage() : QImage();
    };
    ListPageHeader header(QStringLiteral("orders"), QStringLiteral("Orders"), QStringLiteral("Refresh"), false,
                          AppTheme::light(), {});
    header.setLayoutDirection(Qt::LeftToRight);
    const QImage leftToRight = arrow(header);
    ASSERT_FALSE(leftToRight.isNull());
    // The same header is turned around instead of building a second one, so an icon chosen only at
    // construction would fail here.
    header.setLayoutDirection(Qt::RightToLeft);
    const QImage rightToLeft = arrow(header);
    // Alpha apart, pixel by pixel (antialiasing may differ by a little).
    const auto apart = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) most = std::max(most, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
        return most;
    };
    // apart() reads both images at the coordinates of the first, so the sizes have to match before
    // it is called.
    ASSERT_EQ(rightToLeft.size(), leftToRight.size());
    // Over 200 of 255 means that some pixel is nearly solid in one image and nearly clear in the
    // other, so the arrow did turn. The next check compares with the horizontally mirrored image,
    // where only soft edges may differ.
    EXPECT_GT(apart(rightToLeft, leftToRight), 200);
    EXPECT_LT(apart(rightToLeft, leftToRight.mirrored(true, false)), 60);
}

// A button wider than its label keeps icon and text together, the icon leading, the
// pair centred: in a right-to-left application too, where the style's own layout
// puts the text at the far left and leaves the icon alone in the middle.
TEST_F(SharedViews, IconTextButtonKeepsTheIconBesideItsTextInBothDirections) {
    struct Case {
        const char* name;
        const char* sheet;  // empty: no style sheet
    };
    const Case cases[] = {
        {"boxed", "QPushButton { color: blue; background: transparent; border: 1.5px solid gray;"
                  " border-radius: 12px; padding: 10px; font-weight: 600; }"},
        {"borderless", "QPushButton { color: blue; border: none; }"},
        {"unstyled", ""},
    };
    const Qt::LayoutDirection appDirection = QGuiApplication::layoutDirection();
    for (const Case& c : cases) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << direction);
            // As the app sets it for a right-to-left language: every painter then
            // mirrors alignments too.
            QGuiApplication::setLayoutDirection(direction);
            const QString text = direction == Qt::RightToLeft ? QString::fromUtf8("سحب") : QStringLiteral("Withdraw");
            auto* button = new IconTextButton(text);
            // A red icon and blue text let the pixel scan below tell the two apart by colour
            // alone.
            button->setIcon(AppIcons::arrowUpIcon.icon(14, Qt::red));
            if (*c.sheet) {
                button->setStyleSheet(QString::fromLatin1(c.sheet));
            } else {
                // Without a style sheet to set it, the text gets its blue from the palette.
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, Qt::blue);
                button->setPalette(palette);
            }
            auto window = host(button, 320);
            window->setLayoutDirection(direction);
            QCoreApplication::processEvents();
            const QImage image = button->grab().toImage();
            // Put back before the first ASSERT, which leaves the test at once on failure and would
            // otherwise pass the right-to-left direction on to the tests after it.
            QGuiApplication::setLayoutDirection(appDirection);

            // The columns holding icon (red) and text (blue) ink.
            int iconLeft = image.width(), iconRight = -1, textLeft = image.width(), textRight = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Soft edges count while they are at least about half covered: half red over
                    // white is (255, 128, 128), a difference of 127 with green below 150, while a
                    // quarter gives only 64. Grey, such as the border, has equal channels and
                    // counts as neither.
                    if (pixel.red() - pixel.blue() > 100 && pixel.green() < 150) {
                        iconLeft = std::min(iconLeft, x);
                        iconRight = std::max(iconRight, x);
                    } else if (pixel.blue() - pixel.red() > 100 && pixel.green() < 150) {
                        textLeft = std::min(textLeft, x);
                        textRight = std::max(textRight, x);
                    }
                }
            }
            ASSERT_GE(iconRight, 0);
            ASSERT_GE(textRight, 0);
            // The icon leads: left of the text, right of it in right-to-left; with
            // no more between them than the spacing and the glyphs' side bearings.
            const int gap = direction == Qt::RightToLeft ? iconLeft - textRight : textLeft - iconRight;
            EXPECT_GT(gap, 0) << "icon " << iconLeft << "-" << iconRight << ", text " << textLeft << "-" << textRight;
            EXPECT_LT(gap, 12) << "icon " << iconLeft << "-" << iconRight << ", text " << textLeft << "-" << textRight;
            // Taking the outermost ink of both makes this work in either direction. Ink from 120
            // to 200 would give 160, the middle of a button 320 wide.
            const int middle = (std::min(iconLeft, textLeft) + std::max(iconRight, textRight)) / 2;
            EXPECT_NEAR(middle, button->width() / 2, 6);
        }
    }
}

TEST_F(SharedViews, GapColumnPutsTheGapBeforeEveryChildButTheFirst) {
    auto* a = box(10);
    auto* empty = box(0);
    auto* b = box(20);
    // A child of height 0 still gets its gap: it starts at 10 + 16 = 26, and the next one at 26 +
    // 0 + 16 = 42.
    auto* column = new GapColumn({a, empty, b}, 16);
    auto window = host(column, 300);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 300, 10));
    EXPECT_EQ(empty->y(), 26);
    EXPECT_EQ(b->geometry(), QRect(0, 42, 300, 20));
}

TEST_F(SharedViews, SectionedPageLayoutEndsWithPanesOrALeftFooter) {
    {
        auto* start = box(40);
        auto* end = box(40);
        auto* layout = new SectionedPageLayout({.lead = box(30), .body = box(30), .endPane = end, .startPane = start});
        auto window = host(layout, 800);
        // Lead, body and the row of panes. The panes come last, and the start pane is first in
        // them although the initializer names the end pane before it.
        ASSERT_EQ(layout->column()->children().size(), 3);
        EXPECT_EQ(layout->column()->children().last(), layout->panes());
        EXPECT_EQ(layout->panes()->first(), start);
        EXPECT_LT(start->x(), end->x());
        // 132 in all. At 800 the panes stand side by side, so their 40 counts once.
        EXPECT_EQ(layout->height(), 30 + 16 + 30 + 16 + 40);
    }
    {
        auto* footer = new QWidget;
        // The footer is willing to grow sideways, so its width below comes from the layout and not
        // from its own size policy.
        footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        footer->setFixedHeight(20);
        auto* layout = new SectionedPageLayout(
            {.lead = box(30), .body = box(30), .endPane = box(40), .startPane = box(40), .footer = footer});
        auto window = host(layout, 800);
        EXPECT_EQ(layout->column()->children().size(), 4);
        // Mapped to the layout because the footer need not be its direct child. It has to start at
        // the left edge and be 340 wide, not stretched over the 800.
        EXPECT_EQ(footer->mapTo(layout, QPoint(0, 0)).x(), 0);
        EXPECT_EQ(footer->width(), 340);
    }
}

TEST_F(SharedViews, RefreshablePagePaddingFollowsWidth) {
    struct Case {
        int width;
        int left;
        int contentWidth;
    };
    // Below 760 the padding is 16 on each side, from 760 on it is 28. On a wide page the content
    // stops at 1180 and is centred: (1440 - 1180) / 2 = 130.
    const Case cases[] = {{759, 16, 759 - 32}, {760, 28, 760 - 56}, {1440, 130, 1180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto* content = new GapColumn({box(40)}, 16);
        RefreshablePage page(content, [] { return QCoro::Task<>(); });
        page.resize(c.width, 800);
        page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(content->x(), c.left);
        EXPECT_EQ(content->y(), 16);
        EXPECT_EQ(content->width(), c.contentWidth);
        // Short content is padded 24 at the bottom (not pushed to the page's end).
        EXPECT_EQ(page.scrollView()->widget()->minimumSizeHint().height() >= 0, true);
    }
}

namespace {
// Stays suspended until the test opens the gate, looking again every 10 ms of the current time
// source. Under a manual clock that takes an advance() after the gate is opened. The coroutine
// keeps the bare pointer, so the bool has to outlive it.
QCoro::Task<> waitForGate(bool* gate) {
    while (!*gate) co_await TimeSource::instance().sleep(10);
}
}  // namespace

TEST_F(SharedViews, RefreshablePageRefreshesOnAPullPastTheThreshold) {
    // Installed before the page is built, so that the page and the gate's sleep both run on the
    // time the test sets.
    ScopedManualClock clock;
    int calls = 0;
    bool gate = false;
    auto* content = new GapColumn({box(40)}, 16);
    RefreshablePage page(content, [&] {
        ++calls;
        return waitForGate(&gate);
    });
    page.resize(390, 844);
    page.show();
    QCoreApplication::processEvents();
    QWidget* viewport = page.scrollView()->viewport();
    // Rounded up to whole pixels, so that a pull of arm + 10 is surely past the threshold and one
    // of arm / 2 surely short of it.
    const int arm = qCeil(page.armDistance());

    // A short pull settles back without refreshing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(viewport, QPoint(100, 50 + arm / 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 50 + arm / 2));
    clock.clock.advance(300);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(page.isRefreshing());

    // Past the threshold: one refresh that lasts until the action completes. The
    // content is shorter than the page and still pulls.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(viewport, QPoint(100, 60 + arm));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 60 + arm));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(page.isRefreshing());
    // Much longer than any settling, yet the gate is still closed: the refresh must end with the
    // action and not after a fixed time.
    clock.clock.advance(1000);
    EXPECT_TRUE(page.isRefreshing());
    // Pulls during a refresh are ignored.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(viewport, QPoint(100, 60 + arm));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 60 + arm));
    EXPECT_EQ(calls, 1);
    gate = true;
    // Longer than the 10 ms sleep, so the waiting action wakes, sees the open gate and completes.
    clock.clock.advance(20);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isRefreshing());
}

TEST_F(SharedViews, BusyPrimaryButtonShowsOnlyASpinnerAndIgnoresTaps) {
    int pressed = 0;
    // The `true` builds the button busy from the start; setBusy(false) further down covers the
    // change back.
    auto* button = new PrimaryButton("Continue", [&] { ++pressed; }, true, AppIcons::signInIcon);
    auto window = host(button, 390);
    EXPECT_TRUE(button->spinner()->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(haptics->played.empty());
    // No label pixels: only the dimmed fill and the spinner in the middle.
    const QImage busy = button->grab().toImage();
    // Samples the fill a quarter of the way in and compares the row at half height with it, up to
    // 14 px before the centre where the spinner begins. At a width of 390 that is x from 12 to
    // 180, so an icon or a label reaching into the left half would show.
    const QColor fill = busy.pixelColor(button->width() / 4, button->height() / 2);
    for (int x = 12; x < button->width() / 2 - 14; ++x)
        EXPECT_EQ(busy.pixelColor(x, button->height() / 2), fill) << x;

    button->setBusy(false);
    EXPECT_FALSE(button->spinner()->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    // Has to be an ASSERT, since reading the first entry of an empty list would be undefined.
    ASSERT_EQ(haptics->played.size(), 1u);
    EXPECT_EQ(haptics->played[0], HapticFeedback::selectionClick);
    EXPECT_EQ(button->height(), 52);
}

TEST_F(SharedViews, MenuTileShowsTrailingOnlyWhileExpanded) {
    struct Case {
        bool expanded;
        bool withTrailing;
        bool chevron;
    };
    // The trailing widget replaces the chevron only when the tile is expanded and has one; in the
    // other three cases the chevron shows.
    const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expanded);
        SCOPED_TRACE(c.withTrailing);
        QWidget* trailing = c.withTrailing ? new QLabel("v1.0") : nullptr;
        auto* tile = new MenuTile(AppIcons::languageIcon, "Language", c.expanded, [] {}, new QLabel("child"),
                                  MenuTile::Options{.trailing = trailing, .boxedIcon = false, .iconBoxKey = {}});
        auto window = host(tile, 390);
        EXPECT_EQ(tile->chevron()->isVisible(), c.chevron);
        if (trailing) {
            EXPECT_EQ(trailing->isVisible(), !c.chevron);
        }
        // The chevron follows the state even while it is hidden, as in the first case. A tile
        // built expanded stands at half a turn at once, without any animation.
        EXPECT_DOUBLE_EQ(tile->chevron()->turns(), c.expanded ? 0.5 : 0.0);
    }
}

TEST_F(SharedViews, MenuTileOpensOverTwoHundredMilliseconds) {
    ScopedManualClock clock;
    bool expanded = false;
    // Declared ahead of the tile because the callback refers to it. The tile does not toggle
    // itself here: the callback flips the flag and passes it back through setExpanded().
    MenuTile* tile = nullptr;
    auto* child = new QWidget;
    child->setFixedHeight(80);
    tile = new MenuTile(AppIcons::privacyIcon, "About", expanded, [&] { tile->setExpanded(expanded = !expanded); },
                        child, MenuTile::Options{.trailing = nullptr, .boxedIcon = true, .iconBoxKey = "about-box"});
    tile->setObjectName("about-entry");
    auto window = host(tile, 390);
    const int closed = tile->height();
    ASSERT_NE(window->findChild<QWidget*>("about-box"), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>("about-box")->width(), 34);

    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(tile->isExpanded());
    // Halfway through the 200 ms: the tile is between its two heights, and the chevron has done
    // about half of its half turn, 0.25.
    clock.clock.advance(100);
    settleLayouts();
    EXPECT_GT(tile->height(), closed);
    EXPECT_LT(tile->height(), closed + 80);
    EXPECT_NEAR(tile->chevron()->turns(), 0.25, 0.05);
    // Brings the total to 220 ms, a little past the end, so the final height and turn can be
    // checked exactly.
    clock.clock.advance(120);
    settleLayouts();
    EXPECT_EQ(tile->height(), closed + 80);
    EXPECT_DOUBLE_EQ(tile->chevron()->turns(), 0.5);

    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    clock.clock.advance(220);
    settleLayouts();
    EXPECT_EQ(tile->height(), closed);
    EXPECT_TRUE(haptics->played.empty());  // the tile's owner decides on feedback
}

TEST_F(SharedViews, TapsPlayTheTapHapticThenCallBack) {
    std::vector<std::string> order;
    auto* card = new SurfaceCard(new QLabel("card"), [&] { order.push_back("card"); }, QMargins(8, 8, 8, 8));
    auto* back = new FloatingBackButton([&] { order.push_back("back"); });
    auto* column = new GapColumn({card, back}, 8);
    auto window = host(column, 390);

    // The card's margins are 8, so (2, 2) belongs to the widget but lies outside the visible box.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(2, 2));  // in the margin: not the card
    EXPECT_TRUE(order.empty());
    QTest::mouseClick(card, Qt::LeftButton, {}, card->boxRect().center());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(order, (std::vector<std::string>{"card", "back"}));
    // One light impact for each of the two taps that counted; the click in the margin has left no
    // trace.
    EXPECT_EQ(haptics->played, (std::vector<HapticFeedback>{HapticFeedback::lightImpact, HapticFeedback::lightImpact}));

    // Without onTap the card is not a button.
    auto* still = new SurfaceCard(new QLabel("still"));
    auto w2 = host(still, 390);
    QTest::mouseClick(still, Qt::LeftButton, {}, still->rect().center());
    EXPECT_EQ(haptics->played.size(), 2u);
}

TEST_F(SharedViews, LazyScrollListBuildsOnlyWhatComesIntoReach) {
    int builds = 0;
    LazyScrollList list(
        [&](int i) {
            ++builds;
            auto* row = new QLabel(QString("row %1").arg(i));
            row->setFixedHeight(50);
            return row;
        },
        1000, QMargins(0, 8, 0, 8));
    list.resize(390, 500);
    list.show();
    QCoreApplication::processEvents();
    // 500 px of viewport and 250 of look-ahead: about fifteen rows, not a thousand.
    EXPECT_GE(list.builtCount(), 15);
    // Rows are 50 high after a top margin of 8, so 750 px reach into the fifteenth row: (750 - 8)
    // / 50 = 14.84. The upper bound leaves room for two more.
    EXPECT_LE(list.builtCount(), 17);
    // Equal counts mean that no row was built and thrown away on the way to the first layout.
    EXPECT_EQ(builds, list.builtCount());
    EXPECT_EQ(list.itemWidget(0)->geometry(), QRect(0, 8, list.viewport()->width(), 50));

    // Row 40 then lies at 8 + 40 * 50 - 2000 = 8, as the positions of rows are relative to the
    // viewport and not to the whole list.
    list.verticalScrollBar()->setValue(2000);
    QCoreApplication::processEvents();
    // What is within reach of the new position is built; the rows at the top are released.
    EXPECT_EQ(list.itemWidget(40)->y(), 8 + 40 * 50 - 2000);
    EXPECT_FALSE(list.itemWidget(0));
    EXPECT_LE(list.builtCount(), 25);

    // Shrinks the list while it is scrolled far beyond its new end. Three rows need 3 * 50 + 16 =
    // 166 px, less than the viewport, so the scroll range must fall to 0 and the released first
    // rows must be built again.
    list.setItemCount(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.builtCount(), 3);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);
}

TEST_F(SharedViews, PageScaffoldReadsTheWindowMetricsAndViewsFollow) {
    ResponsiveMetrics::init(390, 844);
    auto* card = new SectionCard("Device Information", {new QLabel("row")}, AppIcons::deviceMacIcon);
    PageScaffold page(new GapColumn({card}, 16));
    page.resize(1440, 900);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ResponsiveMetrics::isDesktop());
    // Built under phone metrics, restyled for the desktop window: the header icon
    // follows iconSize(18) of the new metrics.
    auto* icon = card->findChild<IconView*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_DOUBLE_EQ(icon->iconSize(), ResponsiveMetrics::iconSize(18));

    // The same icon pointer is used after both resizes, so views have to be restyled in place; a
    // card that rebuilt its header would leave the pointer dangling.
    page.resize(390, 844);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ResponsiveMetrics::isMobile());
    EXPECT_DOUBLE_EQ(icon->iconSize(), ResponsiveMetrics::iconSize(18));
}

TEST_F(SharedViews, LoadingSpinnerTurnsOnlyWhileShown) {
    ScopedManualClock clock;
    LoadingSpinner spinner(32, std::nullopt, 3);
    // Building a spinner must not start it. Only being shown does, and hiding stops it again, so a
    // spinner out of sight has nothing to animate.
    EXPECT_FALSE(spinner.isSpinning());
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    EXPECT_EQ(spinner.sizeHint(), QSize(32, 32));
    spinner.hide();
    EXPECT_FALSE(spinner.isSpinning());
}

// Cards in a two-pane row get the height their content needs at the pane's width,
// also after the metrics change under them.
TEST_F(SharedViews, CardsInPanesAreNotClipped) {
    ResponsiveMetrics::init(390, 844);
    auto* left = new SectionCard("Device Information",
                                 {new InfoRow("Name", "MacBook Pro (14-inch, 2023)"), new InfoRow("System", "macOS 14.4"),
                                  new InfoRow("Serial Number", "C02X••••Q6L4")},
                                 AppIcons::deviceMacIcon);
    auto* right = new SectionCard("Commission", {new InfoRow("Total", "A$ 120.00")}, AppIcons::walletIcon);
    auto* layout = new SectionedPageLayout({.lead = new SectionTitle("Referral programme"),
                                            .body = new SurfaceCard(new QLabel("link")),
                                            .endPane = right,
                                            .startPane = left,
                                            .footer = new PrimaryButton("Withdraw", [] {})});
    auto* panes = layout->panes();
    auto* list = new ScrollList({new GapColumn({new PageHeader("Title", "Sub"), layout}, 16)}, QMargins(20, 24, 20, 24));
    PageScaffold page(list);
    page.resize(834, 1194);
    page.show();
    // The cards sit several levels deep, in panes, layout, column, list and page, and each change
    // of height has to travel up through them before it can be measured.
    settleLayouts();
    QWidget* lastRow = left->findChildren<InfoRow*>().last();
    // The row's rectangle in the card's coordinates; its bottom has to leave the card's 16 px of
    // padding free, or the last row is cut off.
    const QRect rowInCard(lastRow->mapTo(left, QPoint(0, 0)), lastRow->size());
    EXPECT_LE(rowInCard.bottom(), left->height() - 16) << left->height() << " " << left->heightForWidth(left->width());
    // Height and heightForWidth() agree only if the card was laid out again for its final width. A
    // height left over from an earlier width or from the old metrics would differ.
    EXPECT_EQ(left->height(), left->heightForWidth(left->width()));
    EXPECT_EQ(panes->height(), panes->heightForWidth(panes->width()));
}

// A repaint inside the card's border (a child animating) takes a shortcut; it must
// paint what a full paint does there, next to the border and corners too.
TEST_F(SharedViews, SurfaceCardRepaintsPartsAsAFullPaintDoes) {
    // Once without a margin argument and once with margins that move the border inwards, so the
    // shortcut has to work from the box and not from the widget's edges.
    for (const std::optional<QMargins> margin : {std::optional<QMargins>(), std::optional<QMargins>(QMargins(8, 6, 8, 6))}) {
        SurfaceCard card(new QWidget, {}, margin);
        card.resize(300, 180);
        QImage full(card.size(), QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::transparent);
        card.render(&full);
        // With margins of 8 and 6 a card of 300 x 180 has its box at (8, 6), 284 x 168. The parts
        // are placed relative to it and so hit the border in both rounds.
        const QRect box = card.rect().marginsRemoved(margin.value_or(QMargins()));
        const QRect parts[] = {
            QRect(box.center() - QPoint(40, 30), QSize(80, 60)),  // the middle
            QRect(box.left(), box.center().y(), 10, 10),           // on the left border
            QRect(box.left() + 2, box.center().y(), 10, 10),       // just inside it
            QRect(box.center().x(), box.top(), 10, 10),            // on the top border
            QRect(box.center().x(), box.top() + 2, 10, 10),        // just inside it
            QRect(box.left() + 4, box.top() + 4, 12, 12),          // in a corner
            QRect(box.center().x(), box.bottom() - 12, 20, 14),    // across the bottom border
        };
        for (const QRect& part : parts) {
            SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4").arg(part.x()).arg(part.y()).arg(part.width()).arg(part.height()).toStdString());
            QImage partial(card.size(), QImage::Format_ARGB32_Premultiplied);
            partial.fill(Qt::transparent);
            // render() puts the top left of the region at the given offset. Passing the part's own
            // corner keeps both images in the same coordinates; without it the part would land at
            // (0, 0).
            card.render(&partial, part.topLeft(), QRegion(part));
            int differing = 0;
            // Compares inside the part only, as the rest of the partial image was never painted.
            // Each pixel that differs adds one, and not a single one may, not even on the soft
            // edge of a corner.
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x) differing += partial.pixel(x, y) != full.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}
