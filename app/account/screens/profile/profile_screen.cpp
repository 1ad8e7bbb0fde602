/*
 * Builds the account page from widgets and replaces its body whenever something it shows may have
 * changed. watchHolders finds the account and settings holders and subscribes to them; their
 * changes, a new language, a new palette or a crossed width limit all lead to rebuild, which
 * assembles the sections returned by the build methods. Those sections copy texts and colours at
 * build time, so a change reaches the user only through another rebuild. Taps lead to routes, to
 * plugin hooks, or to coroutines that hold guarded pointers, because the screen can go away while
 * they wait. The sections for a signed-in account need holder_, so rebuild returns early without
 * one.
 */
#include "app/account/screens/profile/profile_screen.h"

#include "app/account/actions/account_actions.h"
#include "app/account/screens/details/account_details_format.h"
#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/dialogs/app_dialog.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/action_row.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/fitted_text_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/menu_tile.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/painters/arc_halo_painter.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/painters/painted_view.h"
#include "app/shell/ui/views/surface_card.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {

// Stands in when the holder has no registration date or an empty one; registrationText cuts it
// like a real value, so the page then shows 2024-01-01.
const QString kDefaultRegistration = QStringLiteral("2024-01-01T00:00:00.000Z");

// The alpha has to survive, since many colours here are made with withOpacity: black with alpha
// 128 becomes #80000000, where the shorter #RRGGBB form would turn it opaque.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The hook is optional; while no plugin has set it, a tap on the theme controls changes nothing.
void toggleThemeOf(QWidget* page) {
    if (const auto& toggle = PagePlugins::instance().settings.toggleTheme) toggle(page);
}

// The format is fixed because a QLabel otherwise guesses it, and a text that looks like markup
// would be rendered as rich text instead of being shown as written.
QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* sectionTitle(const QString& text, const AppTheme& theme, QWidget* parent) {
    auto* label = plainText(text, parent);
    label->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.onSurface)));
    return label;
}

// The support entry's dot reads the cached tickets: a list the service gave replaces
// them; a failed load keeps them.
QCoro::Task<> refreshTicketCache(QPointer<ProfileScreen> screen, QPointer<ApiProvider> holder) {
    // Signed-out users have no tickets to ask for, so their cached list stays as it is.
    if (!holder || !holder->isSignedIn()) co_return;
    try {
        auto load = holder->getSupportTickets();
        const std::optional<Json> tickets = co_await std::move(load);
        // Looked up only after the wait, as the screen may have been destroyed meanwhile. With no
        // screen or no settings holder there is nowhere to save, and the loaded list is dropped.
        SettingsProvider* settings = screen ? lookupSettingsProvider<SettingsProvider>(screen.data()) : nullptr;
        if (tickets && settings) co_await settings->saveSupportTickets(*tickets);
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("Support ticket cache refresh skipped: ") + QString::fromUtf8(error.what()),
                 QStringLiteral("Profile"));
    }
}

// The pointers are taken by value so that the coroutine frame owns its copies. Each wait can
// outlast the holder or the screen, which is why holder is tested again before every further load
// instead of once at the top.
QCoro::Task<> runRefresh(QPointer<ProfileScreen> screen, QPointer<ApiProvider> holder) {
    if (!holder) co_return;
    co_await holder->refreshSession();
    // Decided after refreshSession, not before it, so the account loads follow the session state
    // that the refresh left behind. The engine configuration below is fetched for signed-out users
    // too.
    if (holder && holder->isSignedIn()) {
        co_await holder->refreshMembership();
        if (holder) co_await holder->loadDevices();
        if (holder) co_await holder->loadAffiliateInfo();
        if (holder) co_await holder->loadReferralStats();
    }
    if (holder) co_await holder->refreshEngineConfig();
    co_await refreshTicketCache(screen, holder);
    if (screen) screen->rebuild();
}

// The login guide's glow around the sign-in card: a primary shadow behind it and a
// primary border over it, both as strong as the pulse.
class GuideGlow : public QWidget {
public:
    static constexpr int kRoom = 12;  // for the shadow's blur

    // The border is created in the initialiser list, before the layout makes the card a child of
    // this widget. The card would therefore be stacked over it, and raise() puts the border back
    // on top.
    GuideGlow(QWidget* card, ScreenEntranceAnimations* pulse) : card_(card), pulse_(pulse), border_(new Border(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kRoom, kRoom, kRoom, kRoom);
        layout->addWidget(card);
        border_->raise();
        // One tick repaints both layers, because the shadow belongs to this widget and the line to
        // its child. Using this as the context ends the connection together with the glow.
        connect(pulse, &ScreenEntranceAnimations::ticked, this, [this] {
            update();
            border_->update();
        });
    }
    // With the animation gone the strength is 0, so both layers fade to fully transparent instead
    // of reading a dead object.
    double strength() const { return pulse_ ? pulse_->pulseValue() : 0.0; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // One pixel larger than the card on each side. With a glow 124 wide the card spans 12 to
        // 112 and this child 11 to 113, which leaves room for the outer half of the 2 pixel line
        // that is centred on the card's edge.
        border_->setGeometry(rect().adjusted(kRoom - 1, kRoom - 1, 1 - kRoom, 1 - kRoom));
        border_->raise();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(card_->geometry()).adjusted(-1, -1, 1, 1);  // spread 1
        BoxPainter::shadow(p, box, 16, AppTheme::withOpacity(AppTheme::of(this).primary, 0.3 * strength()), 20, 0);
    }

private:
    // Over the card; takes no taps.
    class Border : public QWidget {
    public:
        explicit Border(GuideGlow* glow) : QWidget(glow), glow_(glow) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setObjectName(QStringLiteral("profile-guide-border"));
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppTheme::withOpacity(AppTheme::of(this).primary, 0.5 * glow_->strength()), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        }

    private:
        // The glow is also the parent of this widget and deletes it, so the plain pointer stays
        // valid whenever the border paints.
        GuideGlow* glow_;
    };

    QWidget* card_;
    QPointer<ScreenEntranceAnimations> pulse_;
    Border* border_;
};

QCoro::Task<> runLogout(QPointer<ProfileScreen> screen, bool wasGuest) {
    // The dialog closes only for a tap that passed the throttle.
    std::function<void()> closeDialog = [screen] {
        if (screen) ModalSheet::closeTop(screen);
    };
    auto call = AccountActions::confirmLogout(screen, wasGuest, std::move(closeDialog));
    co_await std::move(call);
}

}  // namespace

// The order matters: rebuild adds to layout_, and the sign-in card it may build uses guide_ and
// guidePhase_, so all of them must exist first. The holders are not looked up here; watchHolders
// does that once the widget gets a parent or is shown, and until then the page displays the
// unavailable text.
ProfileScreen::ProfileScreen(bool showLoginGuide, QWidget* parent) : QWidget(parent), showLoginGuide_(showLoginGuide) {
    setObjectName(QStringLiteral("profile-screen"));
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShort, this);
    guide_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::guidePulse, this);
    guidePhase_ = new ViewAnimation(0, this);
    // The ring's painter reads a ViewAnimation, so the pulse is copied into one at each tick;
    // without this link the ring would stand still while the glow keeps moving.
    connect(guide_, &ScreenEntranceAnimations::ticked, this, [this] { guidePhase_->setValue(guide_->pulseValue()); });
    if (showLoginGuide_) guide_->repeatPulse();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    rebuild();
}

// Qt drops connections to this object only in the QObject destructor, after the members of this
// class are gone. Disconnecting here keeps a late change signal from calling rebuild on a
// half-destroyed screen.
ProfileScreen::~ProfileScreen() {
    disconnect(holderConnection_);
    disconnect(settingsConnection_);
}

bool ProfileScreen::event(QEvent* e) {
    // The lookup starts from this widget, so its result can differ once the widget has another
    // parent or is shown. watchHolders returns at once when it finds the same pair, which keeps
    // repeated show events cheap.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolders();
    // Colours are written into style sheets as fixed text, so they do not follow a palette change
    // by themselves.
    if (e->type() == QEvent::PaletteChange) rebuild();
    if (e->type() == QEvent::Resize) {
        // The cards stand side by side from 760, the signed-out links in one row from 600.
        const int breakpoint = (width() >= 760 ? 2 : 0) + (width() >= 600 ? 1 : 0);
        if (breakpoint != breakpoint_) {
            breakpoint_ = breakpoint;
            rebuild();
        }
    }
    return QWidget::event(e);
}

void ProfileScreen::watchHolders() {
    ApiProvider* holder = lookupApiProvider<ApiProvider>(this);
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    if (holder == holder_ && settings == settings_) return;
    // Both links are cut before the pointers are replaced; otherwise the previous holder would go
    // on triggering rebuilds of a page that no longer shows it. A change of just one holder renews
    // both connections.
    disconnect(holderConnection_);
    disconnect(settingsConnection_);
    holder_ = holder;
    settings_ = settings;
    if (holder_) holderConnection_ = connect(holder_, &ChangeNotifier::changed, this, [this] { rebuild(); });
    if (settings_) settingsConnection_ = connect(settings_, &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// Loading counts only while there is no membership object, so a refresh over existing data keeps
// the old badge visible. The status is compared exactly and in lower case: "trial" and "active"
// have their own badge, while a missing status, "Active" or an unknown word all end as expired.
ProfileScreen::StatusBadge ProfileScreen::statusBadge(const ApiProvider& holder) {
    const auto& membership = holder.membership();
    if (!membership || !membership->is_object()) return holder.membershipLoading() ? StatusBadge::none : StatusBadge::expired;
    const QString status = fields::optionalText(*membership, "status").value_or(QStringLiteral("expired"));
    if (status == QLatin1String("trial")) return StatusBadge::trial;
    if (status == QLatin1String("active")) return StatusBadge::member;
    return StatusBadge::expired;
}

QString ProfileScreen::statusText(const ApiProvider& holder, const AppLocalizations& texts) {
    // There is no default branch, so a compiler can warn when a new badge kind is added without a
    // text. The empty text for none is not displayed, as buildAccountSection skips the badge in
    // that case.
    switch (statusBadge(holder)) {
    case StatusBadge::none: return {};
    case StatusBadge::trial: return texts.membershipStatusTrial();
    case StatusBadge::member: return texts.membershipStatusMember();
    case StatusBadge::expired: return texts.expiredStatus();
    }
    return {};
}

QString ProfileScreen::registrationText(const ApiProvider& holder) {
    const auto date = holder.registrationDate();
    const QString text = date && !date->isEmpty() ? *date : kDefaultRegistration;
    // Keeps the date part of an ISO timestamp without parsing it: "2024-03-05T10:20:30Z" becomes
    // "2024-03-05", and a text of ten characters or fewer is shown whole.
    return text.size() > 10 ? text.left(10) : text;
}

// Works in two layers. The refreshable page and its host layout are created once and kept while
// there is a holder, whereas body_ is discarded and built anew on each call. Without a holder the
// whole page is replaced by a single message, and the next call that finds a holder creates the
// page again.
void ProfileScreen::rebuild() {
    const auto t = AccountActions::texts(this);
    const AppTheme& theme = AppTheme::of(this);
    // Takes the pointer by reference and clears it, so calling it again on the same member does
    // nothing. A parent that holds the widget must have a layout, which is true of this screen and
    // of the host widget.
    auto discard = [](QWidget*& widget) {
        if (!widget) return;
        // Out of the tree at once; deleted later, as a button of it may be the caller.
        if (widget->parentWidget()) widget->parentWidget()->layout()->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    };
    if (!holder_) {
        // These three live inside content_ whenever the page exists, so they are cleared before it
        // is discarded. A stale page_ would make the next call with a holder skip creating the
        // page and add the body to a layout that is gone.
        body_ = nullptr;
        page_ = nullptr;
        host_ = nullptr;
        discard(content_);
        content_ = new QWidget(this);
        auto* column = new QVBoxLayout(content_);
        auto* text = plainText(t->serviceUnavailable(), content_);
        text->setObjectName(QStringLiteral("profile-unavailable"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        layout_->addWidget(content_);
        return;
    }
    if (!page_) {
        discard(content_);
        auto* host = new QWidget;
        host_ = new QVBoxLayout(host);
        host_->setContentsMargins(0, 0, 0, 0);
        QPointer<ProfileScreen> self(this);
        // This lambda is not a coroutine itself; it hands over the task of runRefresh, which has
        // its own copies of the pointers. Waiting inside the lambda would tie the captured self to
        // the life of the lambda object.
        page_ = new RefreshablePage(new GapColumn({host}, 16), [self]() -> QCoro::Task<> {
            return runRefresh(self, self ? self->holder_ : QPointer<ApiProvider>());
        }, this);
        page_->setObjectName(QStringLiteral("profile-page"));
        content_ = page_;
        layout_->addWidget(page_);
    }
    discard(body_);
    const bool signedIn = holder_->isSignedIn();
    auto* inner = new QWidget;
    // Has no parent until it is added to host_ at the end, so the page receives the new body as a
    // whole instead of section by section.
    body_ = inner;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = plainText(t->navProfile(), inner);
    title->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.onSurface)));
    header->addWidget(title, 1);
    // One bell across rebuilds: a new one on every holder change would refresh the
    // count, which changes the holder again.
    if (!bell_ && PagePlugins::instance().noticeBell) bell_ = PagePlugins::instance().noticeBell();
    if (bell_) {
        // The bell is still a child of the discarded body, which is deleted when control returns
        // to the event loop. Moving it here, within the same call, rescues it. setParent also
        // hides a widget, hence the explicit show() below.
        bell_->setParent(inner);
        header->addWidget(bell_);
        bell_->show();
    }
    auto* refreshButton = new QToolButton(inner);
    refreshButton->setObjectName(QStringLiteral("profile-refresh"));
    refreshButton->setToolTip(t->refreshButton());
    // The button's visible text is an icon glyph, which means nothing to a screen reader, so it
    // needs a spoken name.
    refreshButton->setAccessibleName(t->refreshButton());
    refreshButton->setAutoRaise(true);
    refreshButton->setFont(AppIcons::refreshIcon.font(20));
    refreshButton->setText(AppIcons::refreshIcon.text());
    refreshButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(theme.primary)));
    connect(refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    header->addWidget(refreshButton);
    column->addLayout(header);

    column->addWidget(buildAccountSection(*t, signedIn));
    column->addWidget(sectionTitle(t->settingsTitle(), theme, inner));
    column->addWidget(buildSettings(*t));
    // About first, then privacy and support; side by side on wide windows.
    auto* panes = new QWidget(inner);
    // Both branches are cast to the base class because the conditional operator needs one common
    // type. With top alignment the shorter pane keeps its own height beside the taller one.
    QBoxLayout* paneLayout = width() >= 760 ? static_cast<QBoxLayout*>(new QHBoxLayout(panes))
                                            : static_cast<QBoxLayout*>(new QVBoxLayout(panes));
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(16);
    paneLayout->addWidget(buildAbout(*t, signedIn), 1, Qt::AlignTop);
    paneLayout->addWidget(buildSupport(*t), 1, Qt::AlignTop);
    column->addWidget(panes);
    if (signedIn) {
        QPointer<ProfileScreen> self(this);
        auto* logout = new ActionRow(AppIcons::signInIcon, t->logoutButton(), [self] {
            if (self) self->openLogoutDialog();
        }, nullptr, AppTheme::withOpacity(QColor(0xF4, 0x43, 0x36), 0.8), inner);
        logout->setObjectName(QStringLiteral("profile-logout-entry"));
        auto* footer = new QHBoxLayout;
        footer->addWidget(logout, 1);
        footer->addStretch(0);
        logout->setMaximumWidth(340);
        column->addLayout(footer);
    }
    host_->addWidget(inner);
}

void ProfileScreen::setShowLoginGuide(bool show) {
    // Returning early for an unchanged value avoids restarting the pulse and building the page for
    // nothing. The flag is stored before rebuild because buildSignInCard reads it to decide on the
    // ring and the glow.
    if (show == showLoginGuide_) return;
    showLoginGuide_ = show;
    if (show)
        guide_->repeatPulse();
    else
        guide_->stopPulse();
    rebuild();
}

QWidget* ProfileScreen::buildSignInCard(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    auto* avatar = new IconView(AppIcons::userIcon, 22);
    avatar->setFixedSize(48, 48);
    avatar->setColor(theme.primary);
    // A radius of 24 on a 48 pixel square makes the background a circle.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;")
                              .arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
    if (showLoginGuide_) {
        // The guide ring sits behind the avatar.
        auto* ringed = new QWidget(body);
        ringed->setFixedSize(56, 56);
        auto* ring = new PaintedView(std::make_unique<ArcHaloPainter>(guidePhase_), ringed);
        ring->setObjectName(QStringLiteral("profile-guide-ring"));
        ring->setGeometry(0, 0, 56, 56);
        // Made a child after the ring, so it is stacked over it. The offset centres it: (56 - 48)
        // / 2 = 4 pixels on each side.
        avatar->setParent(ringed);
        avatar->move(4, 4);
        row->addWidget(ringed);
    } else {
        avatar->setParent(body);
        row->addWidget(avatar);
    }
    auto* names = new QVBoxLayout;
    auto* guest = new ElidedLabel(t.guestLabel(), body);
    guest->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    names->addWidget(guest);
    auto* required = new ElidedLabel(t.authRequiredForFullAccess(), body);
    required->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
    names->addWidget(required);
    row->addLayout(names, 1);
    auto* chevron = new IconView(AppIcons::chevronRightIcon, 14, body);
    chevron->setFixedSize(18, 18);
    row->addWidget(chevron);
    QPointer<ScreenEntranceAnimations> guide(guide_);
    // Captures only the guarded animation, not the screen, as nothing else of the page is needed.
    // The pulse stops before the route is pushed, so it does not go on running behind the login
    // page.
    auto* card = new SurfaceCard(body, [guide] {
        if (guide && guide->isRepeating()) guide->stopPulse();
        pushLocation(QStringLiteral("/login"));
    });
    card->setObjectName(QStringLiteral("profile-sign-in-card"));
    // The id selector limits the border to the card; bare declarations would also be inherited by
    // the labels and icons inside it.
    card->setStyleSheet(QStringLiteral("#profile-sign-in-card { border: 1px solid %1; border-radius: 16px; }")
                            .arg(css(AppTheme::withOpacity(theme.primary, 0.4))));
    if (!showLoginGuide_) return card;
    auto* glow = new GuideGlow(card, guide_);
    glow->setObjectName(QStringLiteral("profile-guide-glow"));
    return glow;
}

QWidget* ProfileScreen::buildAccountSection(const AppLocalizations& t, bool signedIn) {
    const AppTheme& theme = AppTheme::of(this);
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Returns before holder data is read for the account card; the signed-out page has only the
    // sign-in card and the links with their neutral subtitles.
    if (!signedIn) {
        auto* card = buildSignInCard(t);
        column->addWidget(card);
        column->addWidget(sectionTitle(t.accountInformationTitle(), theme, section));
        column->addWidget(buildQuickLinks(t, false));
        return section;
    }

    const ApiProvider& holder = *holder_;
    const bool guest = holder.isGuest();
    const bool usernameAccount = holder.isUsernameAccount();
    // Guest is tested first and wins over the other account kinds. A missing username or email
    // gives an empty text after the label. The label itself depends on usernameAccount alone, so a
    // guest for whom that is false sees the email label followed by the not-available text.
    QString identifier;
    if (guest)
        identifier = t.notAvailableLabel();
    else if (usernameAccount)
        identifier = holder.username().value_or(QString());
    else
        identifier = holder.email().value_or(QString());
    const QString id = holder.userId();

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("profile-membership-card"));
    auto* card = new QVBoxLayout(body);
    card->setSpacing(14);
    auto* top = new QHBoxLayout;
    auto* name = new ElidedLabel(guest ? t.guestLabel() : holder.displayName(), body);
    name->setObjectName(QStringLiteral("profile-name"));
    name->setFont(theme.font(AppTheme::TextStyle::titleLarge, 22, QFont::Bold));
    top->addWidget(name, 1);
    auto* info = new QPushButton(t.accountInformationTitle(), body);
    info->setObjectName(QStringLiteral("profile-account-info"));
    info->setFlat(true);
    info->setCursor(Qt::PointingHandCursor);
    info->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(css(theme.primary)));
    connect(info, &QPushButton::clicked, this, [] { pushLocation(QStringLiteral("/user")); });
    top->addWidget(info);
    card->addLayout(top);
    auto* identity = new ElidedLabel((usernameAccount ? t.usernameLabel() : t.emailLabel()) + QStringLiteral(": ") +
                                         identifier,
                                     body);
    identity->setObjectName(QStringLiteral("profile-identifier"));
    card->addWidget(identity);
    auto* uidRow = new QHBoxLayout;
    auto* uid = new ElidedLabel(t.userIdLabel() + QStringLiteral(": ") + AccountDetailsFormat::maskedUserId(id), body);
    uid->setObjectName(QStringLiteral("profile-uid"));
    uidRow->addWidget(uid, 1);
    auto* copy = new QToolButton(body);
    copy->setObjectName(QStringLiteral("profile-uid-copy"));
    copy->setAccessibleName(t.copyButton());
    copy->setAutoRaise(true);
    copy->setFont(AppIcons::copyIcon.font(14));
    copy->setText(AppIcons::copyIcon.text());
    QPointer<ProfileScreen> self(this);
    // Copies the full id captured at build time, although the label beside it shows the masked
    // form. A change of the holder rebuilds the card and with it this captured value.
    connect(copy, &QToolButton::clicked, this, [self, id] {
        if (self) AccountActions::copyText(self, id, AccountActions::texts(self)->userIdCopied(), kUserIdCopiedMs);
    });
    uidRow->addWidget(copy);
    card->addLayout(uidRow);
    const StatusBadge kind = statusBadge(holder);
    if (kind != StatusBadge::none) {
        // Trial and member share the right end of the gradient and differ at the left: a trial
        // runs from #E83E7C to #FF9FC5, while an expired account is grey at both ends.
        const bool member = kind == StatusBadge::member || kind == StatusBadge::trial;
        const QString from = kind == StatusBadge::member ? QStringLiteral("#9D1F55")
                             : kind == StatusBadge::trial ? QStringLiteral("#E83E7C")
                                                          : QStringLiteral("#78909C");
        const QString to = member ? QStringLiteral("#FF9FC5") : QStringLiteral("#546E7A");
        // In upper case by the rules of the catalogue's language (Turkish dotted I).
        const QString status = QLocale(t.localeName()).toUpper(statusText(holder, t));
        auto* badge = plainText(status, body);
        badge->setObjectName(QStringLiteral("profile-status-badge"));
        // plainText turns wrapping on; in a narrow column that could fold the badge into two lines
        // and spoil its pill shape.
        badge->setWordWrap(false);
        badge->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; border-radius: 10px; padding: 3px 12px;"
                                            " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
                                 .arg(from, to));
        // Left alignment lets the badge keep the width of its text instead of being stretched over
        // the card.
        card->addWidget(badge, 0, Qt::AlignLeft);
    }
    auto* registered = plainText(t.registeredLabel() + QStringLiteral(": ") + registrationText(holder), body);
    registered->setObjectName(QStringLiteral("profile-registered"));
    card->addWidget(registered);
    auto* membership = new SurfaceCard(body);
    auto* both = new QWidget;
    QBoxLayout* arrangement = width() >= 760 ? static_cast<QBoxLayout*>(new QHBoxLayout(both))
                                             : static_cast<QBoxLayout*>(new QVBoxLayout(both));
    arrangement->setContentsMargins(0, 0, 0, 0);
    arrangement->setSpacing(width() >= 760 ? 16 : 14);
    // Equal stretch factors share the width between the card and the links when they stand side by
    // side.
    arrangement->addWidget(membership, 5, Qt::AlignTop);
    arrangement->addWidget(buildQuickLinks(t, true), 5, Qt::AlignTop);
    column->addWidget(both);
    return section;
}

QWidget* ProfileScreen::buildQuickLinks(const AppLocalizations& t, bool signedIn) {
    const AppTheme& theme = AppTheme::of(this);
    struct Link {
        const char* key;
        IconGlyph glyph;
        QString title;
        QString subtitle;
        QString route;
    };
    // The neutral text is the fallback for each subtitle, and only values that are really present
    // replace it. An empty or non-array device list therefore keeps it instead of showing 0.
    QString devices = t.viewDetails();
    QString referral = t.viewDetails();
    QString wallet = t.viewDetails();
    if (signedIn) {
        // Fixed masked text: no balance is read here, so the amount becomes visible only behind
        // the wallet route.
        wallet = QStringLiteral("$*** AUD");
        const Json& list = holder_->devices();
        if (list.is_array() && !list.empty()) devices = QString::number(list.size());
        if (!holder_->referralCode().isEmpty()) referral = holder_->referralCode();
    }
    // The order here is the order on the page, and the loop below counts to 4, so adding an entry
    // means changing that bound too. The key names the card and, with a suffix, its subtitle, as
    // in "profile-wallet-entry-subtitle".
    const Link links[] = {
        {"profile-wallet-entry", AppIcons::walletIcon, t.walletTitle(), wallet, QStringLiteral("/wallet")},
        {"profile-orders-entry", AppIcons::orderIcon, t.ordersMenuEntry(), t.viewDetails(), QStringLiteral("/order")},
        {"profile-devices-entry", AppIcons::deviceOtherIcon, t.devicesTitle(), devices, QStringLiteral("/device")},
        {"profile-referral-entry", AppIcons::tagIcon, t.referralTitle(), referral, QStringLiteral("/referral")},
    };
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Signed-in links keep two columns at every width, because on wide windows they get only half
    // of the row beside the membership card.
    const bool oneRow = !signedIn && width() >= 600;
    for (int i = 0; i < 4; ++i) {
        const Link& link = links[i];
        auto* body = new QWidget;
        body->setMinimumHeight(74);
        auto* column = new QVBoxLayout(body);
        auto* top = new QHBoxLayout;
        auto* glyph = new IconView(link.glyph, 16, body);
        glyph->setFixedSize(32, 32);
        glyph->setColor(theme.primary);
        glyph->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                 .arg(css(AppTheme::withOpacity(theme.primary, 0.12))));
        top->addWidget(glyph);
        top->addStretch(1);
        auto* chevron = new IconView(AppIcons::chevronRightIcon, 12, body);
        chevron->setFixedSize(14, 14);
        chevron->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
        top->addWidget(chevron);
        column->addLayout(top);
        auto* title = new ElidedLabel(link.title, body);
        title->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::Bold));
        column->addWidget(title);
        auto* subtitle = new ElidedLabel(link.subtitle, body);
        subtitle->setObjectName(QString::fromLatin1(link.key) + QStringLiteral("-subtitle"));
        subtitle->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
        column->addWidget(subtitle);
        // The links array ends with this method, while the tap comes later, so the lambda needs
        // its own copy of the route.
        const QString route = link.route;
        auto* card = new SurfaceCard(body, [route] { pushLocation(route); });
        card->setObjectName(QString::fromLatin1(link.key));
        // Equal columns, whatever each title's width: a long one does not take the
        // room of the one beside it.
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
        // The index gives the cell: entry 3 lands in row 1, column 1 of the two-column grid, or in
        // row 0, column 3 of the single row. In two columns the same stretch is set twice, which
        // has no further effect.
        layout->setColumnStretch(oneRow ? i : i % 2, 1);
        if (oneRow)
            layout->addWidget(card, 0, i);
        else
            layout->addWidget(card, i / 2, i % 2);
    }
    return grid;
}

QWidget* ProfileScreen::buildSettings(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without a settings holder the switch is drawn as light, and its taps are ignored below.
    const bool dark = settings_ && settings_->isDarkMode(this);
    auto* themeBody = new QWidget;
    auto* themeRow = new QHBoxLayout(themeBody);
    // The card pads the row: the labels keep all the width there is.
    themeRow->setContentsMargins(0, 0, 0, 0);
    themeRow->setSpacing(6);
    // Each label one line, shrunk to fit: long words (Tamil, Burmese) at half a narrow row.
    auto* light = new FittedTextButton(t.themeLight(), themeBody);
    auto* toggle = new QPushButton(themeBody);
    auto* darkLabel = new FittedTextButton(t.themeDark(), themeBody);
    light->setObjectName(QStringLiteral("profile-theme-light"));
    darkLabel->setObjectName(QStringLiteral("profile-theme-dark"));
    light->setAlignment(Qt::AlignRight);
    darkLabel->setAlignment(Qt::AlignLeft);
    toggle->setObjectName(QStringLiteral("profile-theme-toggle"));
    const IconGlyph knob = dark ? AppIcons::darkThemeIcon : AppIcons::lightThemeIcon;
    toggle->setFont(knob.font(14));
    toggle->setText(knob.text());
    toggle->setFixedSize(52, 28);
    // The knob is the button's own glyph, pushed to the right for dark and to the left for light;
    // the radius of 14 is half the height, which gives round ends.
    toggle->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; border: none; %3 }")
                              .arg(css(dark ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.15)),
                                   css(dark ? theme.onPrimary : theme.onSurface),
                                   dark ? QStringLiteral("text-align: right; padding-right: 6px;")
                                        : QStringLiteral("text-align: left; padding-left: 6px;")));
    for (FittedTextButton* label : {light, darkLabel}) {
        // True for the label of the active theme: in light mode the light label compares false
        // with false and is marked, while the dark label compares true with false and is dimmed.
        const bool current = (label == darkLabel) == dark;
        label->setColor(current ? theme.onSurface : AppTheme::withOpacity(theme.onSurface, 0.6));
        QFont font = label->font();
        font.setWeight(current ? QFont::DemiBold : QFont::Normal);
        label->setFont(font);
    }
    QPointer<ProfileScreen> self(this);
    auto toggleTheme = [self](bool wantDark) {
        if (!self || !self->settings_) return;
        // The hook can only flip the theme, so the wish is compared with the current mode first;
        // tapping "light" in light mode must not switch to dark. The mode is read at the tap, not
        // taken from the value used for drawing.
        if (self->settings_->isDarkMode(self) != wantDark) toggleThemeOf(self);
    };
    connect(light, &QAbstractButton::clicked, this, [toggleTheme] { toggleTheme(false); });
    connect(darkLabel, &QAbstractButton::clicked, this, [toggleTheme] { toggleTheme(true); });
    // Unlike the two labels, the switch has no target of its own and flips whatever mode is
    // active.
    connect(toggle, &QPushButton::clicked, this, [self] {
        if (self && self->settings_) toggleThemeOf(self);
    });
    themeRow->addWidget(light, 1);
    themeRow->addWidget(toggle);
    themeRow->addWidget(darkLabel, 1);
    auto* themeCard = new SurfaceCard(themeBody);
    themeCard->setObjectName(QStringLiteral("profile-theme-switch"));
    // Two equal halves, whatever each card's own width hint.
    const auto& languageTile = PagePlugins::instance().settings.languageTile;
    // The tile comes from a plugin and may be absent; the loop then skips it and the theme card
    // fills the row alone.
    QWidget* languageCard = languageTile ? languageTile(this) : nullptr;
    for (QWidget* card : {static_cast<QWidget*>(themeCard), languageCard}) {
        if (!card) continue;
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
        layout->addWidget(card, 1);
    }
    return row;
}

QWidget* ProfileScreen::buildAbout(const AppLocalizations& t, bool signedIn) {
    const AppTheme& theme = AppTheme::of(this);
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionTitle(t.aboutApp(t.appTitle()), theme, pane));
    QPointer<ProfileScreen> self(this);
    if (signedIn) {
        auto* rate = new ActionRow(AppIcons::speedIcon, t.rateTheSpeed(), [self] {
            if (self) self->openRating();
        });
        rate->setObjectName(QStringLiteral("profile-rate-speed-entry"));
        column->addWidget(rate);
    }
    auto* homepage = new ActionRow(AppIcons::languageIcon, t.homepageLink(), [self] {
        // The hook is looked up when tapped, so one that was registered after the page was built
        // still works.
        const auto& open = PagePlugins::instance().settings.openWebsite;
        if (self && open) open(self);
    });
    homepage->setObjectName(QStringLiteral("profile-homepage-entry"));
    column->addWidget(homepage);

    auto* expanded = new QWidget;
    auto* body = new QVBoxLayout(expanded);
    auto* brandRow = new QHBoxLayout;
    auto* logo = new QLabel(expanded);
    const QPixmap image = BrandAssets::logo(1024);
    // The scaled logo fits within 40 by 40 and keeps its proportions; a null image leaves the
    // label empty.
    if (!image.isNull()) logo->setPixmap(image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    brandRow->addWidget(logo);
    auto* brand = new QVBoxLayout;
    brand->addWidget(plainText(t.appTitle(), expanded));
    if (settings_ && !settings_->appVersion().isEmpty())
        brand->addWidget(plainText(t.appVersionLabel() + u' ' + settings_->appVersion(), expanded));
    brandRow->addLayout(brand, 1);
    body->addLayout(brandRow);
    body->addWidget(plainText(t.aboutDescription(t.appTitle()), expanded));
    // The open state is kept in the screen because the tile is replaced at each rebuild and would
    // otherwise close again whenever a holder changes.
    auto* about = new MenuTile(AppIcons::shieldIcon, t.aboutApp(t.appTitle()), aboutExpanded_, [self] {
        if (!self) return;
        // Guards itself separately, since the hook receives this function and may call it later,
        // when the screen could be gone. A hook that never calls it leaves the section as it was.
        // The rebuild discards the very tile that was tapped, which works because discard defers
        // the deletion.
        auto toggleSection = [self] {
            if (!self) return;
            self->aboutExpanded_ = !self->aboutExpanded_;
            self->rebuild();
        };
        if (const auto& tapped = PagePlugins::instance().settings.aboutTapped)
            tapped(self, toggleSection);
        else
            toggleSection();
    }, expanded);
    about->setObjectName(QStringLiteral("profile-about-entry"));
    column->addWidget(about);
    return pane;
}

QWidget* ProfileScreen::buildSupport(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionTitle(t.privacyAndSupport(), theme, pane));
    QPointer<ProfileScreen> self(this);
    auto* terms = new ActionRow(AppIcons::documentIcon, t.termsOfUseTitle(), [self] {
        const auto& show = PagePlugins::instance().settings.showUserAgreement;
        if (self && show) show(self);
    });
    terms->setObjectName(QStringLiteral("profile-terms-entry"));
    column->addWidget(terms);
    auto* privacy = new ActionRow(AppIcons::privacyIcon, t.privacyPolicyTitle(), [self] {
        const auto& show = PagePlugins::instance().settings.showPrivacyPolicy;
        if (self && show) show(self);
    });
    privacy->setObjectName(QStringLiteral("profile-privacy-entry"));
    column->addWidget(privacy);
    // The support entry is supplied by a plugin; without it the pane ends with the privacy row.
    if (const auto& supportTile = PagePlugins::instance().settings.supportTile) column->addWidget(supportTile(this));
    return pane;
}

void ProfileScreen::openRating() {
    if (const auto& open = PagePlugins::instance().openRating) open(this);
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle, and the guarded pointers cover a screen or holder that disappears before it finishes.
void ProfileScreen::refresh() { runRefresh(QPointer<ProfileScreen>(this), holder_); }

void ProfileScreen::openLogoutDialog() {
    // The holder is tested first, so a tap that cannot open the dialog does not use up the
    // throttle. A second quick tap is refused here and does not stack another dialog.
    if (!holder_ || !throttleTap(TapKeys::logoutButton())) return;
    const auto t = AccountActions::texts(this);
    // Read once and passed on to the confirmation, so the logout treats the account as the same
    // kind the warning text described, even if the holder changes while the dialog is open.
    const bool wasGuest = holder_->isGuest();
    auto* message = plainText(wasGuest ? t->guestDataWarning() : t->logoutConfirmMessage(), nullptr);
    message->setObjectName(QStringLiteral("profile-logout-message"));
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(20, 16, 20, 16);
    bodyColumn->addWidget(message);
    // Takes the spare height, so the message stays at the top of a taller dialog.
    bodyColumn->addStretch(1);
    QPointer<ProfileScreen> self(this);
    const AppTheme& theme = AppTheme::of(this);
    // This button does not close the dialog itself; runLogout passes a closing function along with
    // the action. The cancel button has nothing to wait for and closes the sheet directly.
    auto* action = new DialogAction(t->logoutButton(), [self, wasGuest] {
        if (self) self->confirmLogout(wasGuest);
    }, DialogActionStyle{.color = theme.destructive, .filled = true, .textColor = theme.onDestructive});
    action->setObjectName(QStringLiteral("profile-logout-confirm"));
    auto* cancel = new DialogAction(t->cancelButton(), [self] {
        if (self) ModalSheet::closeTop(self);
    }, DialogActionStyle{std::nullopt, false, false, true});
    cancel->setObjectName(QStringLiteral("profile-logout-cancel"));
    showAppDialog(this, t->logoutButton(), AppIcons::signInIcon, body, action, std::nullopt, cancel);
}

// Starts the coroutine and lets it run detached, like refresh; the guarded pointer lets its
// closing step be skipped when the screen no longer exists.
void ProfileScreen::confirmLogout(bool wasGuest) { runLogout(QPointer<ProfileScreen>(this), wasGuest); }

}  // namespace nimbara
