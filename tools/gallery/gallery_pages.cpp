/*
 * Builds a table of named demo pages that show the app's shared views with sample content. Each
 * entry has a function that makes a new page and, where needed, a second one that acts on the
 * window holding it: it opens a dialog, moves the focus or sends mouse events. Small helpers make
 * the recurring parts, and demoPage() puts them under a header in a scrolling scaffold. Widgets
 * are made without a parent and handed to the container around them. Texts, colours and sizes come
 * from the current locale, theme and metrics, so those must be set before a page is built.
 */
#include "tools/gallery/gallery_pages.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/painters/arc_halo_painter.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/painters/connection_scene_painter.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/dialog_body.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/menu_tile.h"
#include "app/shell/ui/dialogs/message_dialog.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/page_header.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/painters/painted_view.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/painters/ring_backdrop_painter.h"
#include "app/shell/ui/views/scroll_list.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/section_title.h"
#include "app/shell/ui/views/sectioned_page_layout.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/views/two_pane_layout.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "platform/seams/time_source.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <functional>

namespace nimbara::gallery {

namespace {

using RM = ResponsiveMetrics;

// The texts of the gallery's locale (--locale), so each view shows the script and
// direction it gets in the app. The subtitles naming the views stay in English.
const AppLocalizations& L() {
    // Looked up again on each call, so a page built after a change of locale gets the new texts.
    return *AppLocalizations::current();
}

// Makes a wrapping label, so a long translation grows in height instead of widening the page.
// `size` is a design size that is scaled by the metrics, then rounded because pixel sizes are
// whole numbers.
TextLabel* text(const QString& s, double size = 14, int weight = 400) {
    auto* label = new TextLabel(s);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(qRound(RM::fontSize(size)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    return label;
}

// A page of the gallery: the scaffold, a header naming the view, then the items.
// The content of an open tile, padded like the screens pad it.
QWidget* tileBody(const QString& s) {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    // No margin at the top, where the tile's own row already sits above the body.
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(text(s, 13));
    return body;
}

// Puts the header first and the items below it, 16 apart. The list gets the whole column as its
// single child, so header and items scroll together. The page takes over the items, which means
// each call needs new ones.
QWidget* demoPage(const QString& title, const QString& subtitle, const QList<QWidget*>& items) {
    QList<QWidget*> children;
    children.append(new PageHeader(title, subtitle));
    for (QWidget* w : items) children.append(w);
    auto* column = new GapColumn(children, 16);
    auto* list = new ScrollList({column}, QMargins(20, 24, 20, 24));
    return new PageScaffold(list);
}

// The empty tap handler is there to make the card a tappable one, which shows its pressable look
// and lets Tab reach it. The bottom margin of 8 comes on top of the gap of the column it stands
// in.
QWidget* card(const QString& title, const QString& body) {
    return new SurfaceCard(new GapColumn({text(title, 16, 600), text(body, 13)}, 6), [] {}, QMargins(0, 0, 0, 8));
}

// Makes new widgets on every call, since a widget can sit in only one parent and several pages and
// dialogs use this section. The labels follow the locale; the values are fixed samples.
QWidget* deviceSection() {
    return new SectionCard(L().deviceInformation(),
                           {new InfoRow(L().deviceName(), "ThinkPad T14 Gen 3"),
                            new InfoRow(L().deviceSystem(), "Debian GNU/Linux 12"),
                            new InfoRow(L().serialNumberLabel(), "3f9a••••c27e")},
                           AppIcons::deviceDesktopIcon);
}

// One action of each style, top to bottom: filled, the default options, destructive. Their
// handlers are empty, so pressing them changes nothing.
QWidget* actionsColumn() {
    return new GapColumn({new DialogAction(L().closeButton(), [] {},
                                           {.color = std::nullopt, .filled = true, .destructive = false}),
                          new DialogAction(L().cancelButton(), [] {}, {}),
                          new DialogAction(L().removeDevice(), [] {},
                                           {.color = std::nullopt, .filled = false, .destructive = true})},
                         12);
}

// Moves the focus with Tab, as a keyboard user does, until `name` has it.
void tabTo(QWidget* window, const QString& name) {
    // The limit of 40 ends the search when no widget has that name; the focus then stays where the
    // last Tab left it. A widget that already has the focus is found before any key is sent.
    for (int i = 0; i < 40; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused->objectName() == name) return;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // sendEvent() delivers at once, so the next round already sees the new focus. While
        // nothing has the focus, the window gets the key.
        QApplication::sendEvent(focused ? focused : window, &tab);
    }
}

// Shared by two entries of the table that differ only in where the focus ends. The object names
// set here are the ones tabTo() is given, so they have to change together.
QWidget* keyboardFocusPage() {
    auto* primary = new PrimaryButton(L().continueButton(), [] {});
    primary->setObjectName(QStringLiteral("focus-primary"));
    auto* tile = new MenuTile(AppIcons::languageIcon, L().languageLabel(), false, [] {}, text(L().systemDefaultOption()));
    tile->setObjectName(QStringLiteral("focus-tile"));
    return demoPage(QStringLiteral("Keyboard focus"), QStringLiteral("Tab reaches cards, tiles and buttons"),
                    {card(L().languageLabel(), L().systemDefaultOption()), tile, primary, actionsColumn()});
}

void openDetailsDialog(QWidget* window, const QString& title) {
    auto* content = new DialogBody(new GapColumn({deviceSection(), text(L().usernameAccountDeletionWarning())}, 16));
    // The action closes the topmost sheet of the window, which is this dialog as long as nothing
    // has been opened over it. The window is captured as a plain pointer and must outlive the
    // dialog.
    auto* action = new DialogAction(L().removeDevice(), [window] { ModalSheet::closeTop(window); },
                                    {.color = std::nullopt, .filled = false, .destructive = true});
    // The task is dropped without being awaited: the dialog should stay open for the picture, and
    // nobody needs its result.
    auto shown = showAppDialog(window, title, AppIcons::deviceDesktopIcon, content, action);
    Q_UNUSED(shown);
}

QWidget* iconGrid() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(10);
    // More columns on wider screens, so the cells keep a readable width for the names under the
    // glyphs.
    const int columns = RM::isMobile() ? 3 : RM::isTablet() ? 5 : 8;
    int i = 0;
    for (const auto& [name, glyph] : AppIcons::all()) {
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto* icon = new IconView(glyph, 28);
        icon->setColor(AppTheme::current().primary);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        // Cuts "Icon" out of the name to keep the caption short: "languageIcon" is shown as
        // "language".
        auto* label = text(QString::fromLatin1(name).remove("Icon"), 10);
        label->setAlignment(Qt::AlignHCenter);
        v->addWidget(label);
        // Fills row by row. With 3 columns the glyph at index 7 goes to row 7 / 3 = 2 and column 7
        // % 3 = 1.
        layout->addWidget(cell, i / columns, i % columns);
        ++i;
    }
    return grid;
}

// Calls `onResize` whenever the watched widget changes size.
class ResizeFollower : public QObject {
public:
    ResizeFollower(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends the resize event after the new size has been set, so the callback can read the
        // widget's current width.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange) onResize_();
        // False lets the event go on to the widget, which still needs it for its own layout.
        return false;
    }

private:
    std::function<void()> onResize_;
};

// The view takes over the painter. Only a minimum height is set, because the width comes from the
// layout around it.
QWidget* paintedBox(std::unique_ptr<CustomPainter> painter, int height) {
    auto* view = new PaintedView(std::move(painter));
    view->setMinimumHeight(height);
    return view;
}

// Given to the refreshing pages as their work, so that the busy look stays for the picture. It
// waits on TimeSource and not on a timer of its own, so under a manual clock it ends only if that
// clock is moved this far.
QCoro::Task<> neverEnding() {
    co_await TimeSource::instance().sleep(1'000'000'000);
}

// The four kinds of message as the messenger builds them, stacked on the page.
QWidget* messageKinds() {
    QList<QWidget*> strips;
    const std::pair<ZizMessengerType, QString> kinds[] = {
        {ZizMessengerType::success, L().copiedToClipboard()},
        {ZizMessengerType::info, L().verificationCodeSent()},
        {ZizMessengerType::warning, L().pleaseLoginToContinue()},
        {ZizMessengerType::error, L().requestTimedOut()},
    };
    // The strips are made directly and not sent through the messenger, so all kinds can be on the
    // page at the same time.
    for (const auto& [kind, message] : kinds) strips.append(new MessageStrip(kind, message, std::nullopt, nullptr));
    // Repeats the info kind, this time with an action, to show the strip with its button.
    strips.append(new MessageStrip(ZizMessengerType::info, L().developerModeActivated(),
                                   MessageAction{L().goToDashboard(), [] {}}, nullptr));
    return new GapColumn(strips, 12);
}

// Three inputs, each under a caption: untouched, partly filled and rejected. Their completion
// handlers are empty, so filling the boxes sets nothing in motion.
QWidget* codeInputs() {
    auto* empty = new CodeInput([](const QString&) {});
    auto* partly = new CodeInput([](const QString&) {});
    // The name lets the entry's second function find this input among the three.
    partly->setObjectName("gallery-code-partly");
    // Fills the first three boxes with 4, 5 and 6 and leaves box 3 as the next one to type in.
    for (int i = 0; i < 3; ++i) partly->box(i)->setText(QString::number(i + 4));
    auto* rejected = new CodeInput([](const QString&) {});
    // Fills every box: (i * 7) % 10 gives 0, 7, 4, 1, 8, 5 for the first six, so neighbouring
    // digits differ.
    for (int i = 0; i < CodeInput::kLength; ++i) rejected->box(i)->setText(QString::number((i * 7) % 10));
    rejected->setHasError(true);
    rejected->setActiveColor(AppTheme::current().error);
    return new GapColumn({text(L().enterVerificationCode(), 12), empty, text(L().verifyEmailTitle(), 12), partly,
                          text(L().invalidVerificationCode(), 12), rejected},
                         10);
}

// A page of notices inside PullToRefresh, pulled down by `distance` (and released when
// `release` is set) with mouse events, as a finger would.
void pullDown(QWidget* window, double distance, bool release) {
    // Takes the first such view in the window; on a page without one nothing is sent.
    auto* view = window->findChild<PullToRefresh*>();
    if (!view) return;
    // The events go to the viewport of the scrolling child, which is where real mouse events over
    // the list arrive.
    QWidget* target = view->child()->viewport();
    auto send = [&](QEvent::Type type, double y) {
        // `y` is measured from the top of the pull view, in the middle of its width. It goes
        // through global coordinates because the target has an origin of its own.
        const QPointF global = view->mapToGlobal(QPointF(view->width() / 2.0, y));
        // Follows Qt's rules for mouse events: a move names no button of its own but reports the
        // left one as held, and a release names the left button and reports none as held.
        QMouseEvent e(type, target->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, 40);
    // A small first move of 11, from 40 to 51, comes before the real one. `distance` counts from
    // there, so 210 ends at 261 and 260 at 311.
    send(QEvent::MouseMove, 51);
    send(QEvent::MouseMove, 51 + distance);
    // Without the release the pull stays held, which is how the first two pull entries at the end
    // of the table are drawn. The last one lets go after 260 to start the refresh.
    if (release) send(QEvent::MouseButtonRelease, 51 + distance);
}

QWidget* pullPage() {
    QList<QWidget*> rows;
    // Twelve cards give the list more content than a small window shows, so it is drawn as a
    // scrolling page.
    for (int i = 1; i <= 12; ++i) rows.append(card(L().noticeTitle() + QString(" %1").arg(i), L().noNoticesHint()));
    auto* list = new ScrollList(rows, QMargins(20, 20, 20, 20));
    // The refresh uses neverEnding(), so once it has started the page keeps its refreshing look.
    return new PageScaffold(new PullToRefresh(list, [] { return neverEnding(); }, "assets/logo.png"));
}

}  // namespace

const std::vector<GalleryPage>& galleryPages() {
    // Made once, on the first call, and kept until the program ends, so the reference stays valid.
    // The table holds functions and not widgets: texts and colours are read when a page is built.
    // An empty last field means that nothing is to be done after the page is up.
    static const std::vector<GalleryPage> pages = {
        {"app-dialog",
         [] { return demoPage(L().devicesTitle(), "AppDialog over a page", {card("ThinkPad T14 Gen 3", L().currentDeviceBadge())}); },
         [](QWidget* window) { openDetailsDialog(window, L().deviceDetails()); }},
        {"app-dialog-long-title",
         [] { return demoPage(L().ordersMenuEntry(), "A title longer than the sheet", {card("2024-0117", L().orderStatusCompleted())}); },
         [](QWidget* window) { openDetailsDialog(window, L().membershipExpiredDisconnected()); }},
        {"message-dialog",
         [] {
             return demoPage(L().navDashboard(), "showMessageDialog",
                             {card(L().monthlyUsageLimitTitle(), L().monthlyUsageLimitValue(92, 100))});
         },
         [](QWidget* window) {
             // As with the details dialog, the task is dropped and the dialog stays open.
             auto shown = showMessageDialog(window, L().monthlyUsageLimitTitle(), L().monthlyUsageExhaustedNotice(),
                                            L().closeButton());
             Q_UNUSED(shown);
         }},
        {"keyboard-focus", [] { return keyboardFocusPage(); },
         [](QWidget* window) { tabTo(window, QStringLiteral("focus-primary")); }},
        {"keyboard-focus-tile", [] { return keyboardFocusPage(); },
         [](QWidget* window) { tabTo(window, QStringLiteral("focus-tile")); }},
        {"app-dialog-keyboard",
         [] { return demoPage(L().devicesTitle(), "Tab stays in the sheet", {card("ThinkPad T14 Gen 3", L().currentDeviceBadge())}); },
         [](QWidget* window) {
             // The dialog has to be open before the keys are sent, since they are meant to move
             // the focus inside it.
             openDetailsDialog(window, L().deviceDetails());
             // Past the scrolling body to the sheet's action.
             for (int i = 0; i < 5 && !qobject_cast<DialogAction*>(QApplication::focusWidget()); ++i) {
                 // Stops as soon as the focus is on a DialogAction, and after 5 keys at the
                 // latest.
                 QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                 QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window, &tab);
             }
         }},
        {"dialog-actions", [] { return demoPage("DialogAction", "Filled, tonal and destructive", {actionsColumn()}); },
         {}},
        {"gap-column",
         [] {
             return demoPage("GapColumn", "Children 16 apart, stretched across",
                             {new GapColumn({card(L().featureUnlimitedBandwidth(), L().featurePremiumServers()),
                                             card(L().featureNoSpeedLimits(), L().featurePrioritySupport()),
                                             card(L().featureMultipleDevices(), L().featureAdvancedSecurity())},
                                            16)});
         },
         {}},
        {"two-pane-layout",
         [] {
             return demoPage("TwoPaneLayout", "Side by side from 720 wide, stacked below",
                             {new TwoPaneLayout(deviceSection(),
                                                new SectionCard(L().membershipStatusTitle(),
                                                                {new InfoRow(L().productLabel(), L().annualPackage()),
                                                                 new InfoRow(L().statusLabel(), L().daysRemaining(42)),
                                                                 new InfoRow(L().languageLabel(), "简体中文(新加坡)")},
                                                                AppIcons::membershipActiveIcon))});
         },
         {}},
        {"sectioned-page-layout",
         [] {
             SectionedPageLayout::Sections s;
             // The page parts are made here and handed over in one struct; the layout decides
             // where each goes. Both panes are filled, so this page shows the two-pane
             // arrangement.
             s.lead = new SectionTitle(L().referralTitle());
             s.body = card(L().yourReferralCode(), L().shareMessage("K7QX2M", "https://example.net/r/K7QX2M"));
             s.startPane = deviceSection();
             s.endPane = new SectionCard(L().commissionBalance(), {new InfoRow(L().balanceTotal(), "A$ 120.00"),
                                                                   new InfoRow(L().balanceAvailable(), "A$ 80.00")},
                                         AppIcons::walletIcon);
             s.footer = new PrimaryButton(L().withdrawButton(), [] {}, false, AppIcons::arrowUpIcon);
             return demoPage("SectionedPageLayout", "Lead, body, two panes, footer", {new SectionedPageLayout(s)});
         },
         {}},
        {"refreshable-page",
         [] {
             auto* content =
                 new GapColumn({new PageHeader(L().navProfile(), "RefreshablePage while it refreshes"),
                                card(L().emailLabel(), "user@example.com"),
                                card(L().membershipStatusTitle(), L().expiresOnDate("2027-03-14"))},
                               16);
             // Returned without demoPage(), since this view is a whole page itself and its content
             // brings its own header.
             auto* page = new RefreshablePage(content, [] { return neverEnding(); });
             return page;
         },
         [](QWidget* window) {
             // Looked up in the window because only the build function had the pointer. The
             // refresh is started now that the page is shown, and with neverEnding() behind it the
             // page stays in its refreshing state.
             if (auto* page = window->findChild<RefreshablePage*>()) {
                 auto running = page->refresh();
                 Q_UNUSED(running);
             }
         }},
        {"page-header",
         [] {
             auto* refresh = new IconView(AppIcons::refreshIcon, 20);
             refresh->setColor(AppTheme::current().primary);
             return demoPage("PageHeader", "Title, subtitle and trailing views",
                             {new PageHeader(L().walletTitle(), L().commissionBalance(), {refresh}),
                              new PageHeader(L().privacyAndSupport())});
         },
         {}},
        {"page-scaffold", [] { return new PageScaffold(new QWidget); }, {}},
        {"section-card",
         [] {
             return demoPage("SectionCard", "Header, divider, centred children",
                             {deviceSection(), new SectionCard(L().featuresLabel(), {text(L().featurePrioritySupport())})});
         },
         {}},
        {"surface-card",
         [] {
             return demoPage("SurfaceCard", "Tappable card with margin",
                             {card(L().annualPackage(), "A$ 99.00"), card(L().monthlyPackage(), "A$ 12.00")});
         },
         {}},
        {"info-row",
         [] {
             return demoPage("InfoRow", "Label two parts, value three parts",
                             {new InfoRow(L().orderIdLabel(), "2024-0117-8842"),
                              new InfoRow(L().statusLabel(), L().orderStatusCompleted()),
                              new InfoRow(L().minimumWithdrawalBalance(), L().exchangeRateDisclaimer()),
                              new InfoRow(L().languageLabel(), "日本語 · 한국어 · 简体中文")});
         },
         {}},
        {"menu-tile",
         [] {
             // Goes into the expanded tile below as its trailing view, beside the title.
             auto* version = text("v1.0.0", 12);
             return demoPage(
                 "MenuTile", "Collapsed, expanded with trailing, boxed",
                 {new MenuTile(AppIcons::languageIcon, L().languageLabel(), false, [] {}, tileBody(L().systemDefaultOption())),
                  new MenuTile(AppIcons::privacyIcon, L().aboutApp(L().appTitle()), true, [] {},
                               tileBody(L().aboutDescription(L().appTitle())),
                               MenuTile::Options{.trailing = version, .boxedIcon = true, .iconBoxKey = "about-box"}),
                  new MenuTile(AppIcons::documentIcon, L().termsOfUseTitle() + " · " + L().privacyPolicyTitle() + " · " +
                                   L().guestDataWarning(), false,
                               [] {}, tileBody("…"),
                               MenuTile::Options{.trailing = nullptr, .boxedIcon = true, .iconBoxKey = {}})});
         },
         {}},
        {"section-title",
         [] {
             return demoPage("SectionTitle", "Accent bar and title",
                             {new SectionTitle(L().chooseMembershipPackage()), new SectionTitle(L().bonusSectionTitle()),
                              new SectionTitle(L().upgradeTierForMoreLevels())});
         },
         {}},
        {"primary-button",
         [] {
             return demoPage("PrimaryButton", "Plain, with icon, busy",
                             {new PrimaryButton(L().continueButton(), [] {}),
                              new PrimaryButton(L().loginAgain(), [] {}, false, AppIcons::signInIcon),
                              new PrimaryButton(L().purchaseNow(), [] {}, true)});
         },
         {}},
        {"floating-back-button",
         [] {
             // The button is a child of the holder but in no layout, so it is placed by hand. The
             // minimum height keeps room for it, as a widget without a layout asks for no space.
             auto* holder = new QWidget;
             holder->setMinimumHeight(80);
             auto* back = new FloatingBackButton([] {}, holder);
             // 16 from the top and the start edge: the top right in a right-to-left layout.
             auto place = [holder, back] {
                 // Counts from the start edge. Right to left, a holder 350 wide with a button 40
                 // wide gives x = 350 - 40 - 16 = 294; left to right it is always 16.
                 const int x = holder->isRightToLeft() ? holder->width() - back->width() - 16 : 16;
                 back->move(x, 16);
             };
             place();
             // The call above runs before the holder has its final width, so the position is
             // worked out again at each resize. The follower belongs to the holder, and so does
             // the button, so the captured pointers stay valid for as long as it can call them.
             holder->installEventFilter(new ResizeFollower(holder, place));
             return demoPage("FloatingBackButton", "Top start corner, 16 from the edges", {holder});
         },
         {}},
        {"loading-spinner",
         [] {
             auto* row = new QWidget;
             auto* h = new QHBoxLayout(row);
             h->addWidget(new LoadingSpinner(24));
             // The empty optional keeps the spinner's default colour while a stroke width is given
             // after it.
             h->addWidget(new LoadingSpinner(40, std::nullopt, 3));
             h->addWidget(new LoadingSpinner(56, AppTheme::current().secondary, 5));
             // The stretch takes the remaining width, so the spinners stay together at the start
             // edge.
             h->addStretch(1);
             return demoPage("LoadingSpinner", "Sizes, strokes, colours", {row});
         },
         {}},
        {"scroll-list",
         [] {
             QList<QWidget*> rows;
             for (int i = 1; i <= 12; ++i)
                 rows.append(card(L().noticeTitle() + QString(" %1").arg(i), L().noNoticesHint()));
             auto* list = new ScrollList(rows, QMargins(20, 20, 20, 20));
             // The list goes straight into the scaffold: it scrolls by itself, and demoPage()
             // would put it inside a second scrolling list.
             return new PageScaffold(list);
         },
         {}},
        {"lazy-scroll-list",
         [] {
             // Rows are made by the function from their index, so their texts are read when a row
             // is built and not when the page is. Index 7 gives the number 1007 and a completed
             // order, index 8 gives 1008 and a pending one.
             auto* list = new LazyScrollList(
                 [](int i) {
                     return card(L().orderLabel() + QString(" %1").arg(1000 + i),
                                 i % 2 ? L().orderStatusCompleted() : L().orderStatusPending());
                 },
                 500, QMargins(20, 20, 20, 20));
             return new PageScaffold(list);
         },
         {}},
        {"connection-scene-painter",
         [] {
             // Named like the other painters: the scene alone is one colour.
             return demoPage("ConnectionScenePainter", "The connect button's backdrop, in each theme",
                             {paintedBox(std::make_unique<ConnectionScenePainter>(AppTheme::current().isDark()), 240)});
         },
         {}},
        {"ring-backdrop-painter",
         [] {
             // Returned bare, without header or scaffold, so the painter's backdrop is all there
             // is on the page.
             return paintedBox(std::make_unique<RingBackdropPainter>(RingBackdropPainter::defaultAccent,
                                                                     AppTheme::current().isDark()),
                               100);
         },
         {}},
        {"arc-halo-painter",
         [] {
             auto* holder = new QWidget;
             // The painters below all read this one animation, so they show the same phase. It is
             // a child of the holder and goes with it.
             auto* phase = new ViewAnimation(2000, holder);
             // Set to a fixed value and not started here, so the halo stands at the same point in
             // every picture.
             phase->setValue(0.1);
             auto* h = new QHBoxLayout(holder);
             // Smaller sides on a phone, so the row fits its width: 56 + 96 + 160 = 312 against 56
             // + 120 + 240 = 416.
             const QList<int> sides = RM::isMobile() ? QList<int>{56, 96, 160} : QList<int>{56, 120, 240};
             for (int side : sides) {
                 auto* view = new PaintedView(std::make_unique<ArcHaloPainter>(phase));
                 view->setFixedSize(side, side);
                 h->addWidget(view, 0, Qt::AlignVCenter);
             }
             h->addStretch(1);
             return demoPage("ArcHaloPainter", "At the profile's 56 px and larger", {holder});
         },
         {}},
        {"icons", [] { return demoPage("AppIcons", "Every glyph the screens share", {iconGrid()}); }, {}},
        {"messages", [] { return demoPage("ZizMessenger", "The four kinds and a message with an action", {messageKinds()}); },
         [](QWidget* window) {
             // Shown over the finished page, so the picture has both the stacked strips and a
             // message placed by the messenger.
             showErrorToast(window, L().discoveryServerUnreachable("support@example.com"));
         }},
        {"code-input", [] { return demoPage("CodeInput", "Six boxes in two groups of three", {codeInputs()}); },
         [](QWidget* window) {
             // Box 3 is the fourth and the first empty one after 4, 5 and 6, so the picture shows
             // where typing would go on. The focus is set here because the input must already be
             // in its window.
             if (auto* partly = window->findChild<CodeInput*>("gallery-code-partly")) partly->box(3)->setFocus();
         }},
        {"pull-to-refresh-pulling", [] { return pullPage(); }, [](QWidget* window) { pullDown(window, 210, false); }},
        {"pull-to-refresh-release", [] { return pullPage(); }, [](QWidget* window) { pullDown(window, 260, false); }},
        {"pull-to-refresh-refreshing", [] { return pullPage(); }, [](QWidget* window) { pullDown(window, 260, true); }},
    };
    return pages;
}

}  // namespace nimbara::gallery
