/*
 * Runs the support page: the user's tickets, a form for a new one and the conversation of one
 * ticket, held in nested stacks. The state is in members such as tickets_, messages_,
 * selectedTicket_ and the busy flags; an operation changes them and then calls render(), which
 * picks the visible pages from them. The two lists build their rows from the same members, so they
 * have to be given their count again after a change. Operations that ask the service are
 * coroutines: they take a guard on the screen and a session ticket before waiting and test both
 * afterwards. While a conversation is open, a timer fetches the tickets again and
 * applyTicketDetail() takes over what is new.
 */
#include "app/notices/support/support_screen.h"

#include "app/account/state/api_provider.h"
#include "app/account/state/ticket_request_error.h"
#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/notices/common/limited_text_field.h"
#include "app/notices/common/line_clamp_label.h"
#include "app/notices/support/message_bubble.h"
#include "app/notices/support/support_tab_bar.h"
#include "app/notices/support/ticket_card.h"
#include "app/notices/support/ticket_failure_texts.h"
#include "app/notices/support/ticket_readings.h"
#include "app/notices/support/ticket_status_chip.h"
#include "app/notices/support/ticket_time_texts.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/guarded_call.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"

#include <nlohmann/json.hpp>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kNoTicketsGlyph{IconStyle::solid, 0xF590};
constexpr IconGlyph kSendGlyph{IconStyle::solid, 0xF1D8};
const QString kTag = QStringLiteral("Support");

// The form with alpha, "#AARRGGBB", which style sheets read as such: black at half opacity becomes
// "#80000000". The shorter form would drop the opacity that withOpacity() put in.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

void debugLine(const QString& line) { logEvent(QStringLiteral("[SUPPORT DEBUG] ") + line, kTag); }

// The list, or none when it could not be had (the holder is gone, or it failed).
QCoro::Task<std::optional<Json>> fetchTicketList(QPointer<ApiProvider> api) {
    if (!api) co_return std::nullopt;
    auto call = api->getSupportTickets();
    co_return co_await std::move(call);
}

// A new ticket's outcome: the ticket map (none when the service gave none), or the
// service's own message when it was not taken.
struct Submission {
    // Neither field set means that the ticket was taken but no map came back; submitTicket() then
    // has nothing to put in the list.
    std::optional<Json> ticket;
    std::optional<QString> failure;
};

// Turns exceptions into a value, so a refusal reaches submitTicket() as an answer with `failure`
// set. The parameters are taken by value because the coroutine still needs them after its caller
// has returned from the first call.
QCoro::Task<Submission> submitTo(QPointer<ApiProvider> api, QString subject, QString message) {
    if (!api) co_return Submission{std::nullopt, QStringLiteral("Not authenticated")};
    try {
        auto call = api->submitSupportTicket(subject, message);
        std::optional<Json> ticket = co_await std::move(call);
        co_return Submission{std::move(ticket), std::nullopt};
    } catch (const TicketRequestError& error) {
        co_return Submission{std::nullopt, error.message()};
    } catch (const std::exception& error) {
        co_return Submission{std::nullopt, QString::fromUtf8(error.what())};
    }
}

// The same ticket: the "id" values are equal.
bool sameTicket(const Json& a, const Json& b) {
    // A ticket without an "id" matches nothing, not even itself. The values are compared as JSON,
    // so the number 7 and the string "7" are different tickets.
    if (!a.is_object() || !b.is_object()) return false;
    const auto x = a.find("id");
    const auto y = b.find("id");
    return x != a.end() && y != b.end() && *x == *y;
}

// Strips the front only: "  and more " becomes "and more ". sendReply() uses it for words the user
// may still be typing, where a space at the end belongs to the next word.
QString withoutLeadingSpace(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    return text.mid(start);
}

// The spare height is split one to two, so the child sits above the middle: of 300 spare pixels,
// 100 go above it and 200 below. The page has no parent yet; the stack it is added to takes it
// over.
QWidget* centred(QWidget* child) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

}  // namespace

SupportScreen::SupportScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("support-screen"));
    // Has to come first: retext() and render() use the widgets made here without testing them for
    // null.
    build();
    retext();
    render();
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { retext(); });

    // The page fades in. The router sets and removes effects of its own on its pages,
    // which deletes this one: the fade then just ends.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    const QPointer<QGraphicsOpacityEffect> fading(effect);
    fade_ = new ViewAnimation(kFadeInMs, this);
    fade_->setCurve(Curves::easeInOut());
    connect(fade_, &ViewAnimation::valueChanged, this, [fading](double v) {
        if (fading) fading->setOpacity(v);
    });
    connect(fade_, &ViewAnimation::finished, this, [this, fading] {
        // Takes away only its own effect. If another one has been set in the meantime, it stays.
        if (fading && graphicsEffect() == fading) setGraphicsEffect(nullptr);
    });
    fade_->animateTo(1);

    scroll_ = new ViewAnimation(kScrollMs, this);
    scroll_->setCurve(Curves::easeOut());
}

// QObject's destructor would drop the settings connection too, but only after the members its
// lambda reads are gone, so it is cut here while they still exist. Cancelling the timer ends the
// ticks of a conversation that is still open.
SupportScreen::~SupportScreen() {
    autoRefresh_.cancel();
    disconnect(settingsConnection_);
}

int SupportScreen::currentTab() const { return tabs_->currentIndex(); }

// ---------------------------------------------------------------- views

void SupportScreen::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    back_ = new FloatingBackButton([this] { onBack(); }, column);
    back_->setObjectName(QStringLiteral("support-back"));
    header->addWidget(back_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new TextLabel(QString(), column);
    title_->setObjectName(QStringLiteral("support-title"));
    titles->addWidget(title_);
    subtitle_ = new LineClampLabel(QString(), 2, column);
    subtitle_->setObjectName(QStringLiteral("support-subtitle"));
    subtitle_->hide();
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    refresh_ = new QToolButton(column);
    refresh_->setObjectName(QStringLiteral("support-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (refreshing_) return;
        ViewHaptics::playTap();
        // The same button reloads the open ticket or the whole list. The returned tasks are
        // dropped on purpose: a QCoro task starts at once and runs on without its handle, which is
        // why the coroutines guard themselves with a QPointer.
        if (selectedTicket_)
            refreshOpenTicket(true);
        else
            loadTickets();
    });
    header->addWidget(refresh_, 0, Qt::AlignTop);
    refreshSpinner_ = new LoadingSpinner(16, std::nullopt, 2, column);
    refreshSpinner_->setObjectName(QStringLiteral("support-refreshing"));
    refreshSpinner_->hide();
    header->addWidget(refreshSpinner_, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Page 0 is the list mode and page 1 the conversation. render() selects them by number, so the
    // order of the addWidget() calls matters, here and in the stacks inside.
    modes_ = new QStackedWidget(column);
    // List mode.
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    tabs_ = new SupportTabBar(list);
    listLayout->addWidget(tabs_);
    // The tab bar's index goes straight to this stack, so its pages must be added in the order of
    // the tabs: the tickets, then the form.
    tabPages_ = new QStackedWidget(list);
    // Three pages that render() chooses by number: 0 the spinner, 1 the empty view, 2 the list
    // with its pull to refresh.
    ticketState_ = new QStackedWidget;
    ticketState_->setObjectName(QStringLiteral("support-tickets"));
    auto* spinner = new LoadingSpinner(24, std::nullopt, 2.5);
    spinner->setObjectName(QStringLiteral("support-tickets-loading"));
    ticketState_->addWidget(centred(spinner));
    emptyTickets_ = buildEmptyTickets();
    ticketState_->addWidget(emptyTickets_);
    QPointer<SupportScreen> self(this);
    // The callback looks into tickets_ when a row is built, not when the list is made. An index
    // beyond the present end, or a screen that is gone, gives no row.
    ticketList_ = new LazyScrollList(
        [self](int index) -> QWidget* {
            if (!self || index >= int(self->tickets_.size())) return nullptr;
            // A copy, which the tap's lambda captures as well: a refresh replaces tickets_ as a
            // whole, and a reference into it would dangle while the card still exists.
            const Json ticket = self->tickets_[std::size_t(index)];
            return new TicketCard(ticket, ticketHasUnreadAdminReply(ticket, self->lastSeen_), *AppLocalizations::ofOrEnglish(self),
                                  [self, ticket] {
                                      if (!self) return;
                                      // The list's copy, by id: a reply sent since this
                                      // card was built is in it, not in the card's.
                                      Json current = ticket;
                                      // If no held ticket has this id any more, the card's own
                                      // copy is opened.
                                      for (const Json& held : self->tickets_) {
                                          if (!sameTicket(held, ticket)) continue;
                                          current = held;
                                          break;
                                      }
                                      self->openTicket(current);
                                  },
                                  self->ticketList_->viewport());
        },
        0, QMargins(0, 4, 0, 16), ScrollPhysics::alwaysScrollable);
    ticketList_->setObjectName(QStringLiteral("support-ticket-list"));
    ticketList_->setFrameShape(QFrame::NoFrame);
    // Waits for loadTickets(), so the task handed to the pull ends when the load does and not when
    // it starts.
    ticketPull_ = new PullToRefresh(ticketList_, [self]() -> QCoro::Task<> {
        if (self) co_await self->loadTickets();
    }, QStringLiteral("assets/logo.png"));
    ticketState_->addWidget(ticketPull_);
    tabPages_->addWidget(ticketState_);
    tabPages_->addWidget(buildForm());
    listLayout->addWidget(tabPages_, 1);
    connect(tabs_, &SupportTabBar::currentChanged, tabPages_, &QStackedWidget::setCurrentIndex);
    modes_->addWidget(list);
    // Conversation mode.
    conversationState_ = new QStackedWidget;
    auto* conversationSpinner = new LoadingSpinner(24, std::nullopt, 2.5);
    conversationState_->addWidget(centred(conversationSpinner));
    conversationState_->addWidget(buildConversation());
    modes_->addWidget(conversationState_);
    layout->addWidget(modes_, 1);

    outer->addWidget(new PageScaffold(column));
}

QWidget* SupportScreen::buildEmptyTickets() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("support-empty"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    column->addStretch(1);
    auto* glyph = new IconView(kNoTicketsGlyph, 56, view);
    glyph->setObjectName(QStringLiteral("support-empty-glyph"));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* heading = new TextLabel(QString(), view);
    heading->setObjectName(QStringLiteral("support-empty-title"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* hint = new TextLabel(QString(), view);
    hint->setObjectName(QStringLiteral("support-empty-hint"));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* create = new QToolButton(view);
    create->setObjectName(QStringLiteral("support-empty-new"));
    create->setAutoRaise(true);
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QToolButton::clicked, this, [this] { selectTab(newTicketTab, true); });
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return view;
}

QWidget* SupportScreen::buildForm() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("support-form"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An unfilled viewport lets the page's background show through the form; the form itself is
    // kept unfilled for the same reason.
    scroll->viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(scroll);
    auto* form = new QWidget;
    form->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 4, 0, 24);
    column->setSpacing(16);

    subject_ = new LimitedTextField(AppIcons::emailIcon, kSubjectMaxLength, 1, 1, form);
    subject_->setObjectName(QStringLiteral("support-subject"));
    subject_->setCounterWarnings(20, 0);
    subject_->setReturnAction(LimitedTextField::ReturnAction::next);
    column->addWidget(subject_);
    message_ = new LimitedTextField(std::nullopt, kMessageMaxLength, 5, 8, form);
    message_->setObjectName(QStringLiteral("support-message"));
    message_->setCounterWarnings(100, 50);
    // Return in the subject field leads to the message. The link can be made only now, since
    // message_ did not exist when subject_ was set up.
    subject_->setNextFocus(message_->entry());
    column->addWidget(message_);
    submit_ = new PrimaryButton(QString(), [this] { submitTicket(); }, false, kSendGlyph);
    submit_->setObjectName(QStringLiteral("support-submit"));
    column->addWidget(submit_);

    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(4, 4, 4, 4);
    infoRow->setSpacing(12);
    auto* glyph = new IconView(AppIcons::infoIcon, 20, info);
    glyph->setObjectName(QStringLiteral("support-info-glyph"));
    infoRow->addWidget(glyph, 0, Qt::AlignTop);
    auto* infoTexts = new QVBoxLayout;
    infoTexts->setSpacing(4);
    auto* infoTitle = new TextLabel(QString(), info);
    infoTitle->setObjectName(QStringLiteral("support-info-title"));
    infoTexts->addWidget(infoTitle);
    auto* infoText = new TextLabel(QString(), info);
    infoText->setObjectName(QStringLiteral("support-info-text"));
    infoText->setWordWrap(true);
    infoTexts->addWidget(infoText);
    infoRow->addLayout(infoTexts, 1);
    column->addWidget(new SurfaceCard(info));
    column->addStretch(1);
    scroll->setWidget(form);
    form->setAutoFillBackground(false);  // setWidget() turned it on
    return scroll;
}

QWidget* SupportScreen::buildConversation() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("support-conversation"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(8);
    statusBar_ = new QWidget(view);
    statusBar_->setObjectName(QStringLiteral("support-status-bar"));
    auto* status = new QHBoxLayout(statusBar_);
    status->setContentsMargins(0, 0, 0, 0);
    status->addStretch(1);
    auto* date = new TextLabel(QString(), statusBar_);
    date->setObjectName(QStringLiteral("support-status-date"));
    status->addWidget(date);
    column->addWidget(statusBar_);

    QPointer<SupportScreen> self(this);
    messageList_ = new LazyScrollList(
        [self](int index) -> QWidget* {
            if (!self || index >= int(self->messages_.size())) return nullptr;
            return new MessageBubble(self->messages_[std::size_t(index)], *AppLocalizations::ofOrEnglish(self),
                                     self->messageList_->viewport());
        },
        0, QMargins(0, 4, 10, 4), ScrollPhysics::clamping, view);
    messageList_->setObjectName(QStringLiteral("support-messages"));
    messageList_->setFrameShape(QFrame::NoFrame);
    column->addWidget(messageList_, 1);
    // Shares the place of the message list with the same stretch; render() shows exactly one of
    // the two, depending on whether messages_ is empty.
    noMessages_ = new QWidget(view);
    noMessages_->setObjectName(QStringLiteral("support-no-messages"));
    auto* none = new QVBoxLayout(noMessages_);
    none->addStretch(1);
    none->addWidget(new IconView(kNoTicketsGlyph, 40, noMessages_), 0, Qt::AlignHCenter);
    auto* noneText = new TextLabel(QString(), noMessages_);
    noneText->setObjectName(QStringLiteral("support-no-messages-text"));
    none->addWidget(noneText, 0, Qt::AlignHCenter);
    none->addStretch(1);
    noMessages_->hide();
    column->addWidget(noMessages_, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    reply_ = new LimitedTextField(std::nullopt, kReplyMaxLength, 1, 3, view);
    reply_->setObjectName(QStringLiteral("support-reply"));
    reply_->setCounterShown(LimitedTextField::CounterShown::whileNotEmpty);
    reply_->setCounterWarnings(50, 20);
    reply_->setReturnAction(LimitedTextField::ReturnAction::send);
    connect(reply_, &LimitedTextField::submitted, this, [this] { sendReply(); });
    bar->addWidget(reply_, 1, Qt::AlignBottom);
    sendBox_ = new QWidget(view);
    // Page 0 is the button and page 1 the spinner. Both lie in the box of fixed size, so the reply
    // field beside it does not change its width when they swap.
    sendStack_ = new QStackedWidget(sendBox_);
    send_ = new QToolButton;
    send_->setObjectName(QStringLiteral("support-send"));
    send_->setCursor(Qt::PointingHandCursor);
    connect(send_, &QToolButton::clicked, this, [this] { sendReply(); });
    sendSpinner_ = new LoadingSpinner(18, QColor(Qt::white), 2);
    sendSpinner_->setObjectName(QStringLiteral("support-sending"));
    sendStack_->addWidget(send_);
    auto* spinning = new QWidget;
    auto* spinningLayout = new QVBoxLayout(spinning);
    spinningLayout->setContentsMargins(0, 0, 0, 0);
    spinningLayout->addWidget(sendSpinner_, 0, Qt::AlignCenter);
    sendStack_->addWidget(spinning);
    auto* sendLayout = new QVBoxLayout(sendBox_);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    sendLayout->addWidget(sendStack_);
    // render() colours the box through a style sheet that selects this name, so that the
    // background does not spread to the button and spinner inside. A new name has to be changed
    // there as well.
    sendBox_->setObjectName(QStringLiteral("support-send-box"));
    sendBox_->setFixedSize(48, 48);
    bar->addWidget(sendBox_, 0, Qt::AlignBottom);
    column->addLayout(bar);
    return view;
}

// Puts in all texts that depend on the language. Runs once from the constructor and again whenever
// the current language changes.
void SupportScreen::retext() {
    const auto t = AppLocalizations::ofOrEnglish(this);
    tabs_->setLabels({t->myTickets(), t->newTicketTitle()});
    refresh_->setToolTip(t->refreshButton());
    refresh_->setAccessibleName(t->refreshButton());
    // Labels without a member of their own are found by their object name. A name that differs
    // from the one given in the build methods raises no error: the label just stays empty.
    if (auto* heading = findChild<TextLabel*>(QStringLiteral("support-empty-title"))) heading->setPlainText(t->noTicketsYet());
    if (auto* hint = findChild<TextLabel*>(QStringLiteral("support-empty-hint"))) hint->setPlainText(t->createTicketHint());
    if (auto* create = findChild<QToolButton*>(QStringLiteral("support-empty-new"))) create->setText(t->newTicketTitle());
    subject_->setLabel(t->ticketSubject());
    subject_->setPlaceholder(t->enterTicketSubject());
    message_->setLabel(t->ticketMessage());
    message_->setPlaceholder(t->ticketDescriptionHint());
    submit_->setText(t->submitTicket());
    if (auto* title = findChild<TextLabel*>(QStringLiteral("support-info-title"))) title->setPlainText(t->supportResponseTime());
    if (auto* text = findChild<TextLabel*>(QStringLiteral("support-info-text"))) text->setPlainText(t->supportResponseTimeHint());
    if (auto* text = findChild<TextLabel*>(QStringLiteral("support-no-messages-text"))) text->setPlainText(t->ticketMessageHint());
    reply_->setPlaceholder(t->ticketMessageHint());
    restyle();
    // Cards and bubbles carry their texts: built again.
    rebuildTicketCards();
    // Giving the count again, even the same one, is how this screen has its rows built anew from
    // messages_.
    messageList_->setItemCount(int(messages_.size()));
    render();
}

// Sets the fonts and colours that depend only on the theme and the scale. What also depends on the
// state, such as the send box's colour, is set in render(), so a change of palette needs both.
void SupportScreen::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    title_->setFont(theme.font(AppTheme::TextStyle::titleLarge, RM::fontSize(22), QFont::Bold));
    title_->setColor(theme.onSurface);
    subtitle_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(13)));
    subtitle_->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
    // The icon is a character of the icon font, so font and text have to be set together.
    refresh_->setFont(AppIcons::refreshIcon.font(18));
    refresh_->setText(AppIcons::refreshIcon.text());
    refresh_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(theme.primary)));
    if (auto* glyph = findChild<IconView*>(QStringLiteral("support-empty-glyph")))
        glyph->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
    if (auto* heading = findChild<TextLabel*>(QStringLiteral("support-empty-title"))) {
        heading->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(17), QFont::DemiBold));
        heading->setColor(theme.onSurface);
    }
    if (auto* hint = findChild<TextLabel*>(QStringLiteral("support-empty-hint"))) {
        hint->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
        hint->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
    }
    if (auto* create = findChild<QToolButton*>(QStringLiteral("support-empty-new"))) {
        create->setFont(theme.font(AppTheme::TextStyle::labelLarge, RM::fontSize(15), QFont::DemiBold));
        create->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 8px 16px; }").arg(css(theme.primary)));
    }
    if (auto* glyph = findChild<IconView*>(QStringLiteral("support-info-glyph"))) glyph->setColor(theme.primary);
    if (auto* title = findChild<TextLabel*>(QStringLiteral("support-info-title"))) {
        title->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), QFont::DemiBold));
        title->setColor(theme.onSurface);
    }
    if (auto* text = findChild<TextLabel*>(QStringLiteral("support-info-text"))) {
        text->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(13)));
        text->setColor(AppTheme::withOpacity(theme.onSurface, 0.65));
    }
    if (auto* date = findChild<TextLabel*>(QStringLiteral("support-status-date"))) {
        date->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
        date->setColor(AppTheme::withOpacity(theme.onSurface, 0.55));
    }
    // This icon has no object name, so it is found by its type among the children of noMessages_.
    for (auto* glyph : noMessages_->findChildren<IconView*>()) glyph->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
    if (auto* text = findChild<TextLabel*>(QStringLiteral("support-no-messages-text")))
        text->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
    send_->setFont(kSendGlyph.font(18));
    send_->setText(kSendGlyph.text());
}

// Brings the view in line with the members and changes none of the state itself, so it can be
// called after any change and as often as needed once build() has run. It does not build list
// rows; that takes a call to setItemCount().
void SupportScreen::render() {
    const auto t = AppLocalizations::ofOrEnglish(this);
    const AppTheme& theme = AppTheme::of(this);
    const bool conversation = selectedTicket_.has_value();
    modes_->setCurrentIndex(conversation ? 1 : 0);
    if (conversation) {
        title_->setPlainText(QStringLiteral("#") + ticketIdOf(*selectedTicket_));
        const QString subject = ticketText(*selectedTicket_, "subject");
        subtitle_->setText(subject);
        subtitle_->setVisible(!subject.isEmpty());
    } else {
        title_->setPlainText(t->supportTitle());
        subtitle_->hide();
    }
    refresh_->setVisible(!refreshing_);
    refreshSpinner_->setVisible(refreshing_);

    // My Tickets: the spinner only while nothing can be shown yet.
    if (loadingTickets_ && tickets_.empty())
        ticketState_->setCurrentIndex(0);
    else
        ticketState_->setCurrentIndex(tickets_.empty() ? 1 : 2);

    submit_->setBusy(submitting_);

    conversationState_->setCurrentIndex(loadingConversation_ ? 0 : 1);
    if (conversation) {
        auto* bar = static_cast<QHBoxLayout*>(statusBar_->layout());
        // On the first run item 0 is still the stretch, which has no widget and stays. On later
        // runs it is the chip of the last run, which is replaced because a chip gets its status
        // and texts when it is made.
        if (QLayoutItem* first = bar->itemAt(0); first && first->widget()) {
            QWidget* old = first->widget();
            bar->removeWidget(old);
            old->hide();  // not drawn under the new chip until it is deleted
            old->deleteLater();
        }
        bar->insertWidget(0, new TicketStatusChip(ticketStatusOf(*selectedTicket_), *t, statusBar_));
        if (auto* date = findChild<TextLabel*>(QStringLiteral("support-status-date")))
            date->setPlainText(formatTicketDate(ticketText(*selectedTicket_, "created_at"), *t));
    }
    messageList_->setVisible(!messages_.empty());
    noMessages_->setVisible(messages_.empty());
    // The send button greys and spins while a reply is out.
    sendStack_->setCurrentIndex(sendingReply_ ? 1 : 0);
    const QColor sendColour = sendingReply_ ? AppTheme::withOpacity(theme.onSurface, 0.3) : theme.primary;
    sendBox_->setStyleSheet(QStringLiteral("#support-send-box { background: %1; border-radius: 12px; }").arg(css(sendColour)));
    send_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                             .arg(css(theme.onPrimary)));
    send_->setFixedSize(48, 48);
}

bool SupportScreen::event(QEvent* e) {
    // The holders are looked up again whenever the screen gets another parent or is shown. The
    // first load waits for the first show, and loadStarted_ keeps later shows from loading again.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
        watchHolders();
        if (e->type() == QEvent::Show && !loadStarted_) {
            loadStarted_ = true;
            loadTickets();
        }
    }
    // Style events can come in before build() has made the tab bar, when there is nothing to style
    // yet.
    if (isRestyleEvent(e) && tabs_) {
        restyle();
        // Cards and bubbles take their colours when they are built, so a new palette needs new
        // ones; render() then renews the status chip and the send box.
        if (e->type() == QEvent::PaletteChange) {
            rebuildTicketCards();
            messageList_->setItemCount(int(messages_.size()));
            render();
        }
    }
    return QWidget::event(e);
}

// Finds the providers this screen works with. It is called again before requests, so that they use
// the present ones. api_ is simply replaced, while settings_ also carries a connection and is
// therefore touched only when it is a different object.
void SupportScreen::watchHolders() {
    api_ = lookupApiProvider<ApiProvider>(this);
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    // Without this return, each call would cut the connection and make it anew for nothing.
    if (settings == settings_) return;
    disconnect(settingsConnection_);
    settings_ = settings;
    // A ticket seen elsewhere (or the cache written) moves the dots.
    if (settings_)
        settingsConnection_ = connect(settings_, &ChangeNotifier::changed, this, [this] {
            // The signal tells nothing about what changed, so the map is compared first; otherwise
            // every saved setting would rebuild the cards. rebuildTicketCards() takes over the new
            // map, so the next signal finds the two equal.
            if (settings_ && settings_->ticketLastSeen() != lastSeen_) rebuildTicketCards();
        });
}

// To be called after each change to tickets_. lastSeen_ is renewed before the count is set,
// because the rows built from then on compare their tickets with it to decide on the unread dot.
// Without settings the map is empty.
void SupportScreen::rebuildTicketCards() {
    lastSeen_ = settings_ ? settings_->ticketLastSeen() : std::map<QString, QString>();
    ticketList_->setItemCount(int(tickets_.size()));
}

void SupportScreen::selectTab(int tab, bool animated) { tabs_->setCurrentIndex(tab, animated); }

// Goes back one step at a time: from a conversation to the list, from the list to the page before.
// When pop() finds no page to return to, the profile is opened instead.
void SupportScreen::onBack() {
    ViewHaptics::playTap();
    if (selectedTicket_) {
        leaveConversation();
        return;
    }
    AppNavigator* navigator = AppNavigator::instance();
    if (!navigator) return;
    if (!navigator->pop()) navigator->go(QStringLiteral("/profile"));
}

void SupportScreen::setRefreshing(bool refreshing) {
    refreshing_ = refreshing;
    render();
}

void SupportScreen::scrollToEndSoon() {
    QPointer<SupportScreen> self(this);
    // Once the new bubbles are laid out.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            QScrollBar* bar = self->messageList_->verticalScrollBar();
            const double from = bar->value();
            // Drops the handler of the last run. It would go on moving the bar from its own old
            // starting point, against the new one.
            disconnect(self->scroll_, &ViewAnimation::valueChanged, nullptr, nullptr);
            // Starting at 100 with the end at 500, half way gives 100 + 400 * 0.5 = 300. If new
            // bubbles have moved the end to 700 by then, it gives 400, and at 1 the bar stands at
            // whatever the end is then.
            connect(self->scroll_, &ViewAnimation::valueChanged, self, [bar, from](double v) {
                // The end moves as bubbles are built on the way: aim at the current one.
                bar->setValue(int(from + (bar->maximum() - from) * v));
            });
            // After an earlier run the value rests at 1, which would leave animateTo(1) no way to
            // go.
            self->scroll_->setValue(0);
            self->scroll_->animateTo(1);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- operations

Json SupportScreen::conversationMessages(const Json& ticket) {
    // The ticket's own content becomes the first message, from the user, and the responses follow
    // it: a ticket with two responses gives three messages. The result therefore holds at least
    // one message, even for a ticket with no usable responses.
    Json messages = Json::array();
    Json opening = Json::object();
    opening["from"] = "user";
    // The empty iterator only fills the other branch; it is never read, since is_object() is
    // tested again before each use.
    const auto created = ticket.is_object() ? ticket.find("created_at") : Json::const_iterator();
    opening["time"] = ticket.is_object() && created != ticket.end() ? *created : Json();
    opening["txt"] = stripDeviceFooter(ticketText(ticket, "content")).toStdString();
    messages.push_back(std::move(opening));
    const auto responses = ticket.is_object() ? ticket.find("responses") : Json::const_iterator();
    if (!ticket.is_object() || responses == ticket.end()) return messages;
    Json decoded;
    // Points at the array wherever it is, in the ticket or in `decoded`, so that it need not be
    // copied. `decoded` is declared outside the branch below because the pointer is used after it.
    const Json* list = &*responses;
    // The responses come either as an array or as a string that contains JSON. Parsing runs with
    // exceptions off, so bad text gives a discarded value and the opening message alone is
    // returned. An empty string is not parsed and, being no array, adds nothing.
    if (responses->is_string() && !responses->get_ref<const std::string&>().empty()) {
        decoded = Json::parse(responses->get_ref<const std::string&>(), nullptr, false);
        if (decoded.is_discarded()) {
            debugLine(QStringLiteral("parse error: the responses are no JSON"));
            return messages;
        }
        list = &decoded;
        if (list->is_array()) debugLine(QStringLiteral("parsed from string, count: %1").arg(list->size()));
    } else if (responses->is_array()) {
        debugLine(QStringLiteral("is List, count: %1").arg(responses->size()));
    }
    if (list->is_array())
        for (const Json& item : *list)
            if (item.is_object()) messages.push_back(item);
    debugLine(QStringLiteral("total messages: %1").arg(messages.size()));
    return messages;
}

// Fetches all tickets for the list, on the first show, on a pull and from the refresh button. The
// guarded call reports through the callback when loading begins and ends, and render() turns that
// into the spinner or the cards.
QCoro::Task<> SupportScreen::loadTickets() {
    QPointer<SupportScreen> self(this);
    watchHolders();
    QPointer<ApiProvider> api(api_);
    if (!api) {
        // Without a provider no request will end the loading state, so it is ended here; otherwise
        // an empty list would show its spinner for good.
        loadingTickets_ = false;
        render();
        co_return;
    }
    // Taken before the request goes out, so that after the wait it can tell whether the session is
    // still the same one. An answer for an earlier account must not end up in this one's list or
    // cache.
    const SessionTicket session = api->sessionTicket();
    auto call = guardedCallWithLoading([api]() { return fetchTicketList(api); }, this, [self](bool loading) {
        if (!self) return;
        self->loadingTickets_ = loading;
        self->render();
    });
    const auto result = co_await std::move(call);
    if (!self) co_return;
    // A failed load keeps the cards and the cache: only an answer replaces them, and
    // only one for the session it was asked in.
    if (!result.success || !*result.data || !session) co_return;
    // Two levels: the guarded call's data, and in it the optional from fetchTicketList(), which
    // can be none although the call itself succeeded.
    tickets_ = **result.data;
    rebuildTicketCards();
    render();
    if (settings_) settings_->saveSupportTickets(tickets_);
}

QCoro::Task<> SupportScreen::submitTicket() {
    if (!throttleTap(TapKeys::supportSubmit())) co_return;
    // One at a time: a ticket is never sent twice.
    if (submitting_) co_return;
    const auto t = AppLocalizations::ofOrEnglish(this);
    // The checks and the request use the trimmed texts, so a subject of spaces counts as empty and
    // spaces do not help it reach the minimum length.
    const QString subject = subject_->text().trimmed();
    const QString message = message_->text().trimmed();
    if (subject.isEmpty() || message.isEmpty()) {
        showErrorToast(this, t->fillAllRequiredFields());
        co_return;
    }
    if (subject.size() < kSubjectMinLength) {
        showErrorToast(this, t->ticketSubjectTooShort(kSubjectMinLength));
        co_return;
    }
    watchHolders();
    QPointer<ApiProvider> api(api_);
    if (!api) {
        showErrorToast(this, t->notAuthenticated());
        co_return;
    }
    QPointer<SupportScreen> self(this);
    const SessionTicket session = api->sessionTicket();
    // Set before the first wait. Up to there the coroutine runs straight through, so a second tap
    // cannot slip in between the test above and this line.
    submitting_ = true;
    render();
    // Waits for the request's end even past the time limit, so the button cannot send
    // it again while it may still arrive.
    auto call = guardedCallToTheEnd([api, subject, message]() { return submitTo(api, subject, message); });
    const ApiResult<Submission> result = co_await std::move(call);
    if (!self) co_return;
    // Cleared before the session is tested, so the button becomes usable again even when the
    // answer is then ignored.
    submitting_ = false;
    render();
    if (!session) co_return;  // signed out or another account meanwhile
    // Fetched again because the language may have changed during the wait.
    const auto texts = AppLocalizations::ofOrEnglish(this);
    // A failure has two sources: the guarded call itself, with its text in result.error, or
    // submitTo(), with its text in the data. submissionFailureText() makes the message for both.
    if (!result.success || result.data->failure) {
        const QString failure = result.success ? *result.data->failure : result.error.value_or(QString());
        showErrorToast(this, submissionFailureText(failure, *texts));
        co_return;
    }
    showSuccessToast(this, texts->ticketSubmitted());
    // The form is emptied only when the service gave back the ticket, which then goes to the front
    // of the list and into the cache without another load.
    if (const std::optional<Json>& ticket = result.data->ticket) {
        subject_->clear();
        message_->clear();
        tickets_.insert(tickets_.begin(), *ticket);
        rebuildTicketCards();
        if (settings_) settings_->saveSupportTickets(tickets_);
        selectTab(myTicketsTab, true);
        render();
    }
}

// Shows a ticket from the copy already held, with no request of its own; the timer started here
// fetches newer replies later. selectedTicket_ is set first, since render() switches to the
// conversation by it.
void SupportScreen::openTicket(const Json& ticket) {
    selectedTicket_ = ticket;
    loadingConversation_ = true;
    render();
    messages_ = conversationMessages(ticket);
    loadingConversation_ = false;
    messageList_->setItemCount(int(messages_.size()));
    // The mark comes back through the settings' change signal, which rebuilds the cards, so the
    // ticket's unread dot is gone when the user returns to the list.
    markTicketSeen(ticket);
    startAutoRefresh();
    render();
    scrollToEndSoon();
}

void SupportScreen::markTicketSeen(const Json& ticket) {
    const QString id = ticketIdOf(ticket);
    // Without an id there is no key to store the time under, and without settings no place to
    // store it.
    if (id.isEmpty() || !settings_) return;
    settings_->markTicketSeen(id, seenTimeForTicket(ticket));
}

void SupportScreen::startAutoRefresh() {
    // Opening another ticket must leave one timer running, not two.
    autoRefresh_.cancel();
    QPointer<SupportScreen> self(this);
    autoRefresh_ = Timer::periodic(kAutoRefreshMs, [self] {
        if (self) self->autoRefreshTick();
    });
}

void SupportScreen::stopAutoRefresh() { autoRefresh_.cancel(); }

QCoro::Task<> SupportScreen::autoRefreshTick() {
    // A tick while the last one still waits for its answer adds no request.
    if (autoRefreshing_) co_return;
    QPointer<SupportScreen> self(this);
    autoRefreshing_ = true;
    // refreshOpenTicket() catches standard exceptions itself, so a failed request also gets to the
    // next line. If the flag stayed set, no later tick would ask again.
    co_await refreshOpenTicket(false);
    if (self) self->autoRefreshing_ = false;
}

// Asks for the whole list and picks the open ticket out of it by id. The timer calls it without
// the spinner, the refresh button with it; a failure is only logged, and what is shown stays.
QCoro::Task<> SupportScreen::refreshOpenTicket(bool showSpinner) {
    watchHolders();
    QPointer<ApiProvider> api(api_);
    if (!selectedTicket_ || !api) co_return;
    QPointer<SupportScreen> self(this);
    if (showSpinner) setRefreshing(true);
    const SessionTicket session = api->sessionTicket();
    try {
        auto call = api->getSupportTickets();
        const std::optional<Json> list = co_await std::move(call);
        // The open ticket is read again after the wait. If the user has gone back to the list, the
        // answer is dropped; if another ticket has been opened, that one is looked for.
        if (self && list && session && list->is_array() && self->selectedTicket_) {
            for (const Json& ticket : *list) {
                if (!sameTicket(ticket, *self->selectedTicket_)) continue;
                // The held list is replaced only when the open ticket is in the new one. `ticket`
                // refers to the local list and not to tickets_, so it is still valid in the call
                // to applyTicketDetail() below.
                self->tickets_ = *list;
                self->rebuildTicketCards();
                if (self->settings_) self->settings_->saveSupportTickets(self->tickets_);
                self->applyTicketDetail(ticket);
                break;
            }
        }
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("Error refreshing ticket: ") + QString::fromUtf8(error.what()), kTag);
    }
    // Placed after the try block, so that the spinner also ends after an error or an answer that
    // was dropped.
    if (showSpinner && self) self->setRefreshing(false);
}

// Takes over a fetched copy of the open ticket. Each tick of the timer can end here, so a
// conversation with as many messages as before and an equal last one is left alone, and its
// bubbles are not rebuilt every time.
void SupportScreen::applyTicketDetail(const Json& fresh) {
    Json updated = conversationMessages(fresh);
    if (updated.size() == messages_.size() && !messages_.empty()) {
        const Json& a = updated.back();
        const Json& b = messages_.back();
        // A missing key reads as null, so two messages that both lack it are equal. The test is
        // needed: reading a missing key from a constant JSON object is undefined.
        const auto field = [](const Json& m, const char* key) { return m.contains(key) ? m[key] : Json(); };
        if (field(a, "txt") == field(b, "txt") && field(a, "from") == field(b, "from") &&
            field(a, "time") == field(b, "time"))
            return;
    }
    // Compared before messages_ is replaced. A reply sent from here is already among the messages,
    // so when the service's copy differs only in its time, 5 against 5 replaces the bubbles
    // without scrolling; 6 against 5 scrolls to the new one.
    const bool grew = updated.size() > messages_.size();
    selectedTicket_ = fresh;
    messages_ = std::move(updated);
    messageList_->setItemCount(int(messages_.size()));
    // What arrives while the conversation is open counts as seen and puts no dot on its card.
    markTicketSeen(fresh);
    render();
    if (grew) scrollToEndSoon();
}

QCoro::Task<> SupportScreen::sendReply() {
    // The untrimmed text is kept too: after the wait it is compared with the field to find what
    // was typed in the meantime.
    const QString typed = reply_->text();
    const QString text = typed.trimmed();
    if (text.isEmpty() || !selectedTicket_) co_return;
    // One at a time, from the button or the keyboard: a reply is never sent twice.
    if (sendingReply_) co_return;
    const auto t = AppLocalizations::ofOrEnglish(this);
    // A reply to a closed ticket is refused here, before any request, and the text stays in the
    // field.
    if (ticketStatusOf(*selectedTicket_) == QLatin1String("closed")) {
        showErrorToast(this, t->ticketClosedOpenNew());
        co_return;
    }
    QPointer<SupportScreen> self(this);
    watchHolders();
    QPointer<ApiProvider> api(api_);
    sendingReply_ = true;
    render();
    if (!api) {
        sendingReply_ = false;
        render();
        co_return;
    }
    // A copy, because selectedTicket_ can be reset or replaced during the wait and the answer
    // still has to find its own ticket.
    const Json openTicket = *selectedTicket_;
    const auto id = openTicket.find("id");
    // Only a whole number names a ticket; anything else is refused without a request.
    const qint64 ticketId = id != openTicket.end() && id->is_number_integer() ? id->get<qint64>() : 0;
    const SessionTicket session = api->sessionTicket();
    auto call = api->replyToTicket(ticketId, text);
    const Json outcome = co_await std::move(call);
    if (!self) co_return;
    const auto success = outcome.find("success");
    // Only the JSON value true counts as sent. A missing key, the string "true" or the number 1 is
    // treated as a failure.
    const bool sent = success != outcome.end() && success->is_boolean() && success->get<bool>();
    // The user may have left this conversation meanwhile, or opened another one: the
    // reply then goes to its ticket's cache only, and the field and bubbles of the one
    // shown now stay as they are.
    const bool stillShown = selectedTicket_ && sameTicket(*selectedTicket_, openTicket);
    if (sent && session) {
        Json message = Json::object();
        message["from"] = "user";
        // The reply gets this device's time in UTC; a later refresh replaces it with the service's
        // copy.
        message["time"] = fields::isoText(nowUtc()).toStdString();
        message["txt"] = text.toStdString();
        for (Json& ticket : tickets_) {
            if (!sameTicket(ticket, openTicket)) continue;
            // The responses may be held as a string, so they are read into a list, extended and
            // stored back in that form, which conversationMessages() reads as well.
            Json responses = parseTicketResponses(ticket);
            responses.push_back(message);
            ticket["responses"] = std::move(responses);
            // Keeps the open ticket equal to the one in the list, new reply included.
            if (stillShown) selectedTicket_ = ticket;
            break;
        }
        if (settings_) settings_->saveSupportTickets(tickets_);
        if (stillShown) {
            messages_.push_back(message);
            // Only what went: words typed after it while it was out stay.
            const QString now = reply_->text();
            // If "Hi" was sent and the field now holds "Hi and more", "and more" stays. If the
            // beginning was edited too, the field no longer starts with what was sent and is left
            // as it is.
            if (now == typed) reply_->clear();
            else if (now.startsWith(typed)) reply_->setText(withoutLeadingSpace(now.mid(typed.size())));
            messageList_->setItemCount(int(messages_.size()));
            scrollToEndSoon();
        }
    } else if (!sent && session) {
        // Only a string is passed on as the service's text; for anything else replyFailureText()
        // gets none.
        const auto error = outcome.find("error");
        const std::optional<QString> errorText =
            error != outcome.end() && error->is_string() ? std::optional<QString>(QString::fromStdString(error->get<std::string>()))
                                                         : std::nullopt;
        showErrorToast(this, replyFailureText(errorText, *t));
    }
    // Also reached when the session has changed and the answer is ignored, so the button does not
    // keep spinning.
    sendingReply_ = false;
    render();
}

// Returns to the list. The timer is stopped first, and clearing selectedTicket_ makes render()
// switch the mode. messages_ becomes an empty array, not null, as in the rest of the code. A reply
// still on its way finds no open ticket when it ends and updates only the held list and the cache.
void SupportScreen::leaveConversation() {
    stopAutoRefresh();
    selectedTicket_.reset();
    messages_ = Json::array();
    messageList_->setItemCount(0);
    render();
}

}  // namespace nimbara
