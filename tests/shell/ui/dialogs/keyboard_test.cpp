#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/filter_chip.h"
#include "app/shell/ui/views/fitted_text_button.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/list_page_header.h"
#include "app/shell/ui/views/primary_button.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"
#include "support/fakes_haptics.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace nimbara;

namespace {

constexpr qint64 kSheetSettle = 400;  // longer than any sheet transition

// A shown, active window holding a row of page buttons, each counting its presses.
struct Page {
    explicit Page(const AppTheme& theme = AppTheme::light()) {
        registerPlugin<Haptics>(std::make_shared<test::FakeHaptics>());
        AppTheme::apply(&window, theme);
        window.resize(390, 844);
        auto* column = new QVBoxLayout(&window);
        for (const char* name : {"page-a", "page-b"}) {
            auto* button = new QPushButton(QString::fromLatin1(name), &window);
            button->setObjectName(QString::fromLatin1(name));
            QObject::connect(button, &QPushButton::clicked, [this] { ++pagePresses; });
            column->addWidget(button);
        }
        column->addStretch(1);
        window.show();
        window.activateWindow();
        ResponsiveMetrics::init(&window);
    }
    bool active() { return QTest::qWaitForWindowActive(&window); }
    QWidget* button(const char* name) { return window.findChild<QWidget*>(QString::fromLatin1(name)); }
    // Sends a key to whatever has the focus, as the keyboard would.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, key, modifiers);
    }

    ~Page() { PluginRegistry::clear(); }

    QWidget window;
    int pagePresses = 0;
};

// A sheet's content: two counting buttons.
struct SheetContent {
    SheetContent() : widget(new QWidget) {
        auto* column = new QVBoxLayout(widget);
        for (const char* name : {"sheet-first", "sheet-second"}) {
            auto* action = new DialogAction(QString::fromLatin1(name), [this] { ++presses; });
            action->setObjectName(QString::fromLatin1(name));
            column->addWidget(action);
        }
    }
    QWidget* widget;
    int presses = 0;
};

QString focusedName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

}  // namespace

// While a sheet is open Tab and Backtab go round its own controls, the page under the
// dim layer can take neither the focus nor a key, and Escape closes the sheet and
// gives the focus back to the page button it came from.
TEST(SheetKeyboard, TabCyclesInsideAndEscapeClosesAndGivesTheFocusBack) {
    ScopedManualClock clock;
    Page page;
    ASSERT_TRUE(page.active());
    page.button("page-b")->setFocus(Qt::TabFocusReason);
    SheetContent content;
    ModalSheet* sheet = ModalSheet::present(&page.window, content.widget, [](QSize s) { return s.height() / 2; });
    clock.clock.advance(kSheetSettle);

    QStringList forward;
    for (int i = 0; i < 4; ++i) {
        page.key(Qt::Key_Tab);
        forward << focusedName();
    }
    EXPECT_EQ(forward, QStringList({"sheet-first", "sheet-second", "sheet-first", "sheet-second"}));
    page.key(Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), "sheet-first");
    page.key(Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), "sheet-second");

    // A page that focuses a control of its own while the sheet is open gets nothing.
    page.button("page-a")->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    page.key(Qt::Key_Space);
    page.key(Qt::Key_Return);
    EXPECT_EQ(page.pagePresses, 0);
    EXPECT_EQ(content.presses, 2);

    page.key(Qt::Key_Escape);
    EXPECT_TRUE(sheet->isClosing());
    EXPECT_EQ(focusedName(), "page-b");
    clock.clock.advance(kSheetSettle);
    EXPECT_EQ(ModalSheet::top(&page.window), nullptr);
}

// A sheet with work to finish answers Escape as a tap on the dim layer: its handler
// runs and it stays open, keeping the keyboard.
TEST(SheetKeyboard, EscapeOnASheetWithADismissHandlerRunsTheHandler) {
    ScopedManualClock clock;
    Page page;
    ASSERT_TRUE(page.active());
    SheetContent content;
    ModalSheet* sheet = ModalSheet::present(&page.window, content.widget, [](QSize s) { return s.height() / 2; });
    int asked = 0;
    sheet->setDismissHandler([&asked] { ++asked; });
    clock.clock.advance(kSheetSettle);
    page.key(Qt::Key_Tab);
    page.key(Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(sheet->isClosing());
    EXPECT_EQ(focusedName(), "sheet-first");
    sheet->closeWith();
    clock.clock.advance(kSheetSettle);
}

// Sheets stack: the top one keeps the keyboard, and closing it hands the focus back
// to where it was in the sheet below.
TEST(SheetKeyboard, ClosingTheTopSheetReturnsTheFocusToTheSheetBelow) {
    ScopedManualClock clock;
    Page page;
    ASSERT_TRUE(page.active());
    SheetContent lower;
    ModalSheet* below = ModalSheet::present(&page.window, lower.widget, [](QSize s) { return s.height() / 2; });
    clock.clock.advance(kSheetSettle);
    page.key(Qt::Key_Tab);
    page.key(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "sheet-second");

    SheetContent upper;
    upper.widget->setObjectName("upper");
    ModalSheet* above = ModalSheet::present(&page.window, upper.widget, [](QSize s) { return s.height() / 3; });
    clock.clock.advance(kSheetSettle);
    for (int i = 0; i < 3; ++i) {
        page.key(Qt::Key_Tab);
        EXPECT_TRUE(above->isAncestorOf(QApplication::focusWidget())) << focusedName().toStdString();
    }
    page.key(Qt::Key_Escape);
    EXPECT_TRUE(below->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(focusedName(), "sheet-second");
    page.key(Qt::Key_Escape);
    clock.clock.advance(kSheetSettle);
    EXPECT_EQ(ModalSheet::top(&page.window), nullptr);
}

namespace {

double luminance(QRgb c) {
    auto ch = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels whose colour changed with at least the 3:1 contrast of a visible control.
int changedPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (contrast(a.pixel(x, y), b.pixel(x, y)) >= 3) ++n;
    return n;
}

struct KitButton {
    const char* name;
    // The button, or a view whose first button is the one meant.
    std::function<QWidget*(int* presses, const AppTheme& theme)> make;
};

const KitButton kKitButtons[] = {
    {"PrimaryButton", [](int* n, const AppTheme&) { return new PrimaryButton("Continue", [n] { ++*n; }); }},
    {"DialogAction filled",
     [](int* n, const AppTheme&) { return new DialogAction("Close", [n] { ++*n; }, {.color = std::nullopt, .filled = true}); }},
    {"DialogAction tonal", [](int* n, const AppTheme&) { return new DialogAction("Close", [n] { ++*n; }); }},
    {"DialogAction plain",
     [](int* n, const AppTheme&) { return new DialogAction("Cancel", [n] { ++*n; }, {.color = std::nullopt, .filled = false, .destructive = false, .plain = true}); }},
    {"FloatingBackButton", [](int* n, const AppTheme&) { return new FloatingBackButton([n] { ++*n; }); }},
    {"FittedTextButton",
     [](int* n, const AppTheme&) {
         auto* b = new FittedTextButton("Forgot password?");
         QObject::connect(b, &QAbstractButton::clicked, [n] { ++*n; });
         return b;
     }},
    {"IconTextButton",
     [](int* n, const AppTheme& theme) {
         auto* b = new IconTextButton("Refresh");
         b->setIcon(AppIcons::refreshIcon.icon(14, theme.primary));
         b->setFlat(true);
         b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(theme.primary.name()));
         QObject::connect(b, &QAbstractButton::clicked, [n] { ++*n; });
         return b;
     }},
    {"FilterChip selected",
     [](int* n, const AppTheme& theme) {
         auto* b = new FilterChip("All", true, theme);
         QObject::connect(b, &QAbstractButton::clicked, [n] { ++*n; });
         return b;
     }},
    {"FilterChip",
     [](int* n, const AppTheme& theme) {
         auto* b = new FilterChip("Paid", false, theme);
         QObject::connect(b, &QAbstractButton::clicked, [n] { ++*n; });
         return b;
     }},
    {"ListPageHeader back", [](int* n, const AppTheme& theme) -> QWidget* {
         return new ListPageHeader("orders", "Orders", "Refresh", false, theme, {.back = [n] { ++*n; }, .refresh = {}});
     }}};

}  // namespace

// Each kit button, in each theme: reached by Tab it shows a ring that stands out from
// what is drawn without it all around its edge, and Enter, the keypad's Enter and
// Space press it once each.
TEST(KitButtonKeyboard, FocusRingInEachThemeAndEnterAndSpacePress) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        for (const KitButton& kind : kKitButtons) {
            SCOPED_TRACE(std::string(kind.name) + (theme->isDark() ? " dark" : " light"));
            Page page(*theme);
            int presses = 0;
            QWidget* made = kind.make(&presses, *theme);
            made->setParent(&page.window);
            static_cast<QVBoxLayout*>(page.window.layout())->insertWidget(1, made);
            auto* button = qobject_cast<QAbstractButton*>(made);
            if (!button) button = made->findChild<QAbstractButton*>();
            ASSERT_TRUE(button);
            ASSERT_TRUE(page.active());
            // The button came last into the window's tab chain.
            page.button("page-b")->setFocus(Qt::MouseFocusReason);
            QCoreApplication::processEvents();
            const QImage plain = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            page.key(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), button);
            const QImage ringed = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const int perimeter = 2 * (button->width() + button->height());
            EXPECT_GE(changedPixels(plain, ringed), perimeter) << button->width() << "x" << button->height();

            page.key(Qt::Key_Return);
            page.key(Qt::Key_Enter, Qt::KeypadModifier);
            page.key(Qt::Key_Space);
            EXPECT_EQ(presses, 3);
            EXPECT_EQ(page.pagePresses, 0);
        }
    }
}

// Buttons that show only an icon are named for a screen reader, in the UI language.
TEST(KitButtonKeyboard, IconOnlyButtonsHaveNamesFromTheCatalogue) {
    auto spokenName = [](QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(QAccessible::Name) : QString();
    };
    const QString english = localizationsForLocale(LocaleId::fromTag(u"en"))->backButton();
    for (const char16_t* tag : {u"en", u"de", u"ar"}) {
        const auto texts = localizationsForLocale(LocaleId::fromTag(tag));
        SCOPED_TRACE(texts->localeName().toStdString());
        if (QStringView(tag) != u"en") {
            EXPECT_NE(texts->backButton(), english);
        }
        AppLocalizations::setCurrent(LocaleId::fromTag(tag));
        QWidget window;
        auto* floating = new FloatingBackButton([] {}, &window);
        auto* header =
            new ListPageHeader("orders", "Orders", texts->refreshButton(), false, AppTheme::light(), {}, &window);
        auto* back = header->findChild<QAbstractButton*>("orders-back");
        auto* refresh = header->findChild<QAbstractButton*>("orders-refresh");
        ASSERT_TRUE(back && refresh);
        EXPECT_EQ(spokenName(floating), texts->backButton());
        EXPECT_EQ(spokenName(back), texts->backButton());
        EXPECT_EQ(spokenName(refresh), texts->refreshButton());
    }
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
}
