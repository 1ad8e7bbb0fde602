/*
 * Shows one of five views for the account: service unavailable, signed out, details, or the
 * password and code steps of deletion. currentView() derives the kind from the holder and two
 * flags, and rebuild() replaces the whole content widget with a fresh one. Anything that must
 * outlive a rebuild, such as the password or the error line, therefore sits in members and not in
 * the widgets. Account requests run as coroutines that hold the screen by QPointer and report back
 * through callbacks. Those callbacks change the flags or the error line, or start the resend
 * countdown.
 */
#include "app/account/screens/details/account_screen.h"

#include "app/account/actions/account_actions.h"
#include "app/account/actions/account_input_rules.h"
#include "app/account/screens/details/account_details_format.h"
#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/surface_card.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {

// Gives "#AARRGGBB", which Qt style sheets read with the alpha kept; opaque QColor(0x9E, 0x9E,
// 0x9E) becomes "#ff9e9e9e". The default name() would drop the alpha and turn every translucent
// tint here solid.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

QLabel* plainLabel(const QString& text, QWidget* parent, bool centred = false) {
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format from the content, so a display name or address holding
    // tags would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (centred) label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A missing membership and a missing "status" both count as inactive, since an empty optional
// never equals the wanted text.
bool membershipActive(const ApiProvider& holder) {
    const auto& membership = holder.membership();
    return membership && fields::optionalText(*membership, "status") == std::optional<QString>(QStringLiteral("active"));
}

QScrollArea* scrolling(QWidget* inner, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so word-wrapped labels break their lines and
    // no sideways scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setWidget() takes ownership, which is why callers may create the inner widget without a
    // parent.
    scroll->setWidget(inner);
    return scroll;
}

// A QCoro task starts at once and keeps running when the returned Task is dropped, as the callers
// here do. Parameters go by value into the coroutine frame; references could dangle after the
// first co_await.
QCoro::Task<> runGuestDeletion(QPointer<AccountScreen> screen) { co_await AccountActions::deleteAsGuest(screen); }

QCoro::Task<> runContinue(QPointer<AccountScreen> screen, QString password, std::function<void()> onCodeStep) {
    const auto step = co_await AccountActions::continueDeletion(screen, password);
    // The screen may have been destroyed during the wait, so the pointer is tested before the
    // callback. Any step other than codeStep leaves the view as it is.
    if (screen && step == AccountActions::DeletionStep::codeStep) onCodeStep();
}

QCoro::Task<> runVerify(QPointer<AccountScreen> screen, QString password, QString code,
                        std::function<void(AccountActions::CodeOutcome)> onOutcome) {
    const auto outcome = co_await AccountActions::verifyAndDelete(screen, password, code);
    // Each outcome is handed on while the screen lives; verifyAndDelete() picks the one it shows.
    if (screen) onOutcome(outcome);
}

QCoro::Task<> runResend(QPointer<AccountScreen> screen, QString password, std::function<void()> onSent) {
    const bool sent = co_await AccountActions::resendDeleteCode(screen, password);
    // The countdown starts only after a successful send, so a failed one leaves the resend button
    // available.
    if (screen && sent) onSent();
}

}  // namespace

AccountScreen::AccountScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("account-screen"));
    // The short entrance runs as on the other pages; no view of this one reads it.
    ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShort, this);
    // The deletion flow's steps come in from the right (600 ms, like a step slide).
    stepSlide_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::stepSlide, this);
    // The layout and stepSlide_ must exist before the first rebuild(), which puts content into the
    // one and may attach the other. No holder has been looked up yet at that point, so the first
    // view is the unavailable one.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    rebuild();
}

// The holder's connection and both timers lead back into this object, so they are ended while its
// members are still alive.
AccountScreen::~AccountScreen() {
    disconnect(holderConnection_);
    redirect_.cancel();
    focus_.cancel();
}

bool AccountScreen::event(QEvent* e) {
    // The holder is looked up again whenever the widget gets a new parent or is shown, as neither
    // need have happened when the constructor ran.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    // Theme colours are written into style sheets as fixed text while building, so a new palette
    // reaches them only through a rebuild.
    if (e->type() == QEvent::PaletteChange) rebuild();
    return QWidget::event(e);
}

void AccountScreen::watchHolder() {
    // followHolder() gets holder_ and holderConnection_ to work on, and later changes of the
    // holder arrive at refreshView(). A false result ends here, which spares a rebuild on events
    // that changed nothing.
    if (!followHolder(this, holder_, holderConnection_, [this] { refreshView(); })) return;
    rebuild();
}

// The order of the tests matters: a missing holder or a signed-out account wins over an open flow,
// so signing out in the middle of a deletion leaves the step at once. codeStep_ counts only while
// flowOpen_ is set.
AccountScreen::View AccountScreen::currentView() const {
    if (!holder_) return View::unavailable;
    if (!holder_->isSignedIn()) return View::signedOut;
    if (!flowOpen_) return View::details;
    return codeStep_ ? View::codeStep : View::passwordStep;
}

void AccountScreen::refreshView() {
    const View view = currentView();
    // Details print holder values directly, so they are rebuilt on each change even when the kind
    // stays the same. For signedOut the rebuild also arms the redirect again.
    if (view != shown_ || view == View::details || view == View::signedOut)
        rebuild();
    else
        syncBusy();
}

void AccountScreen::syncBusy() {
    // Only the two flow steps have a step button; in the other views there is nothing to update.
    if (!stepButton_) return;
    const bool busy = holder_ && holder_->busy();
    stepButton_->setBusy(busy);
    // The password step also needs some text before its button can be pressed. The code step
    // leaves the enabled state alone and checks the code on pressing.
    if (!codeStep_) stepButton_->setEnabled(!password_.isEmpty());
}

// Replaces the content with a new widget for the current view. Input focus and widget state are
// lost, so this runs on changes of view, language, palette or holder and not on every keystroke.
void AccountScreen::rebuild() {
    const auto t = AccountActions::texts(this);
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        // Detaching takes the old page out of findChild()'s reach, so showResendLine() and
        // setErrorLine() cannot pick up a label of the outgoing view.
        content_->setParent(nullptr);
        // Deletion is deferred because a rebuild is often started by a button inside this very
        // page, for instance Cancel through closeFlow(), and that button's signal is still being
        // delivered.
        content_->deleteLater();
    }
    // The old button lives until the deferred deletion, so its QPointer would not be null yet.
    // Without the reset, syncBusy() would treat it as belonging to the new view.
    stepButton_ = nullptr;
    shown_ = currentView();
    switch (shown_) {
    case View::unavailable: {
        content_ = new QWidget(this);
        auto* column = new QVBoxLayout(content_);
        auto* text = plainLabel(t->serviceUnavailable(), content_, true);
        text->setObjectName(QStringLiteral("account-unavailable"));
        column->addStretch(1);
        column->addWidget(text);
        column->addStretch(1);
        break;
    }
    case View::signedOut: {
        content_ = new QWidget(this);
        // Nobody to show: off to the profile's login guide after this frame.
        QPointer<AccountScreen> self(this);
        // The view is tested again when the timer fires, so a sign-in that happens in between
        // cancels the move. Navigating from the event loop also keeps it out of the rebuild in
        // progress.
        redirect_ = Timer::singleShot(0, [self] {
            if (self && self->currentView() == View::signedOut) navigateTo(kLoginGuide);
        });
        break;
    }
    case View::details:
        content_ = buildDetails(*t);
        break;
    case View::passwordStep:
    case View::codeStep:
        content_ = buildFlow(*t);
        break;
    }
    layout_->addWidget(content_);
    // Fresh widgets start with default states, so the busy flag, the button's enabled state and
    // the resend line are applied after each build.
    syncBusy();
    showResendLine();
}

QWidget* AccountScreen::buildDetails(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    // Dereferenced without a test: rebuild() calls this only for View::details, which
    // currentView() returns only with a holder present.
    const ApiProvider& holder = *holder_;
    const bool guest = holder.isGuest();
    const bool active = membershipActive(holder);
    const QString shownName = guest ? t.guestLabel() : holder.displayName();

    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(new FloatingBackButton([] {
        AppNavigator* navigator = AppNavigator::instance();
        // With no earlier page on the stack, the back button goes to the profile page instead of
        // doing nothing.
        if (navigator && navigator->canPop())
            navigator->pop();
        else
            navigateTo(QStringLiteral("/profile"));
    }, page));
    auto* title = plainLabel(t.userInfoTitle(), page);
    title->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::DemiBold));
    header->addWidget(title, 1);
    outer->addLayout(header);

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 16, 0, 24);
    column->setSpacing(12);

    // Avatar in the membership's colours.
    auto* avatar = new QLabel(inner);
    avatar->setObjectName(QStringLiteral("account-avatar"));
    avatar->setFixedSize(100, 100);
    avatar->setAlignment(Qt::AlignCenter);
    // Gold at 30 % marks an active membership, grey at 20 % anything else.
    const QColor border = active ? AppTheme::withOpacity(QColor(0xFF, 0xD7, 0x00), 0.3)
                                 : AppTheme::withOpacity(QColor(0x9E, 0x9E, 0x9E), 0.2);
    if (guest) {
        avatar->setFont(AppIcons::userIcon.font(40));
        avatar->setText(AppIcons::userIcon.text());
    } else {
        QFont font = theme.font(AppTheme::TextStyle::headlineSmall, 36, QFont::Bold);
        avatar->setFont(font);
        // The first character in capitals, so "anna" gives "A"; an empty name falls back to "U".
        avatar->setText(shownName.isEmpty() ? QStringLiteral("U") : shownName.left(1).toUpper());
    }
    // The radius of 50 is half the fixed size of 100, which makes the square label a circle. The
    // badge below does the same with 14 and 28.
    avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 3px solid %3; border-radius: 50px; }")
                              .arg(css(AppTheme::withOpacity(theme.primary, 0.12)), css(theme.primary), css(border)));
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    if (active && !guest) {
        auto* badge = new QLabel(inner);
        badge->setObjectName(QStringLiteral("account-member-badge"));
        badge->setFont(AppIcons::membershipActiveIcon.font(12));
        badge->setText(QStringLiteral("\u2605"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(28, 28);
        badge->setStyleSheet(QStringLiteral("QLabel { background: #FFD700; color: white; border: 3px solid %1; "
                                            "border-radius: 14px; }")
                                 .arg(css(theme.surface)));
        column->addWidget(badge, 0, Qt::AlignHCenter);
    }
    auto* name = plainLabel(shownName, inner, true);
    name->setObjectName(QStringLiteral("account-name"));
    name->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::Bold));
    column->addWidget(name);

    auto* section = plainLabel(t.accountInformationTitle(), inner);
    section->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    column->addSpacing(12);
    column->addWidget(section);

    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setSpacing(10);
    QPointer<AccountScreen> self(this);
    // Captures by reference, so it may be called only within this function. The key becomes the
    // row's object name, and the value label and copy button add a suffix to it, as in
    // "account-row-uid-value" and "account-row-uid-copy".
    auto addRow = [&](const char* key, IconGlyph glyph, const QString& label, const QString& value,
                      std::optional<QString> copyValue, const QString& copied, std::optional<QColor> valueColour) {
        // The divider goes in front of each row but the first, so three rows give five layout
        // items and no line at either end, whichever rows are left out.
        if (rowColumn->count() > 0) {
            auto* divider = new QFrame(rows);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.outline, 0.1))));
            rowColumn->addWidget(divider);
        }
        auto* row = new QWidget(rows);
        row->setObjectName(QString::fromLatin1(key));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* icon = new IconView(glyph, 16, row);
        icon->setFixedSize(36, 36);
        icon->setColor(theme.primary);
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;")
                                .arg(css(AppTheme::withOpacity(theme.primary, 0.1))));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* labelText = plainLabel(label, row);
        labelText->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.onSurface, 0.6))));
        texts->addWidget(labelText);
        auto* valueText = new ElidedLabel(value, row);
        valueText->setObjectName(QString::fromLatin1(key) + QStringLiteral("-value"));
        valueText->setColor(valueColour.value_or(theme.onSurface));
        texts->addWidget(valueText);
        line->addLayout(texts, 1);
        // The copied text is separate from the shown one: the user ID row displays the masked form
        // but copies the full ID. Rows passing std::nullopt get no button.
        if (copyValue) {
            auto* copy = new QToolButton(row);
            copy->setObjectName(QString::fromLatin1(key) + QStringLiteral("-copy"));
            copy->setAccessibleName(t.copyButton());
            copy->setAutoRaise(true);
            copy->setFont(AppIcons::copyIcon.font(14));
            copy->setText(AppIcons::copyIcon.text());
            const QString text = *copyValue;
            // Text and message are captured by value because the click comes long after the local
            // variables are gone. With the row as context, the connection ends when the row is
            // deleted.
            connect(copy, &QToolButton::clicked, row, [self, text, copied] {
                if (self) AccountActions::copyText(self, text, copied);
            });
            line->addWidget(copy);
        }
        rowColumn->addWidget(row);
    };

    addRow("account-row-name", AppIcons::userIcon, t.accountInfoName(), shownName, std::nullopt, {}, std::nullopt);
    const bool usernameAccount = holder.isUsernameAccount();
    QString identity;
    // Guests get a fixed label. A username account shows its username if it has a non-empty one;
    // all remaining cases show the e-mail address, or an empty value when there is none.
    if (guest)
        identity = t.notAvailableLabel();
    else if (usernameAccount && holder.username() && !holder.username()->isEmpty())
        identity = *holder.username();
    else
        identity = holder.email().value_or(QString());
    addRow("account-row-identity", usernameAccount ? AppIcons::userIcon : AppIcons::emailIcon,
           usernameAccount ? t.usernameLabel() : t.emailLabel(), identity, std::nullopt, {}, std::nullopt);
    const QString id = holder.userId();
    addRow("account-row-uid", AppIcons::lockIcon, t.userIdLabel(), AccountDetailsFormat::maskedUserId(id), id,
           t.userIdCopied(), std::nullopt);
    addRow("account-row-registered", AppIcons::documentIcon, t.registeredLabel(),
           AccountDetailsFormat::registeredText(holder.registrationDate(), t.localeName()), std::nullopt, {}, std::nullopt);
    // An account without a referral code gets no row for it, rather than an empty one.
    if (!holder.referralCode().isEmpty())
        addRow("account-row-referral", AppIcons::tagIcon, t.referralTitle(), holder.referralCode(),
               holder.referralCode(), t.codeCopied(), theme.primary);
    // Takes the same flag as the avatar border and the badge, so the three cannot disagree within
    // one build.
    addRow("account-row-membership", AppIcons::shieldIcon, t.membershipStatusTitle(),
           active ? t.membershipStatusActive() : t.expiredStatus(), std::nullopt, {},
           active ? theme.primary : AppTheme::withOpacity(theme.onSurface, 0.48));
    column->addWidget(new SurfaceCard(rows, {}, std::nullopt, inner));

    auto* remove = new QPushButton(inner);
    remove->setObjectName(QStringLiteral("account-delete"));
    remove->setMinimumHeight(52);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setText(t.deleteAccount());
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                         "border-radius: 12px; font-weight: 600; }")
                              .arg(css(theme.error), css(AppTheme::withOpacity(theme.error, 0.1)),
                                   css(AppTheme::withOpacity(theme.error, 0.3))));
    connect(remove, &QPushButton::clicked, this, [this] { onDeletePressed(); });
    column->addSpacing(20);
    column->addWidget(remove);
    column->addStretch(1);
    outer->addWidget(scrolling(inner, page), 1);
    return page;
}

QWidget* AccountScreen::buildFlow(const AppLocalizations& t) {
    const AppTheme& theme = AppTheme::of(this);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("account-flow"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    // In ObjectMode the coordinates are fractions of the painted area, so (0, 0) to (1, 1) runs
    // from the top left to the bottom right corner at any window size.
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    const bool dark = theme.isDark();
    gradient.setColorAt(0, dark ? QColor(0x1E, 0x0F, 0x0F) : QColor(0xFF, 0xF5, 0xF5));
    gradient.setColorAt(0.5, dark ? QColor(0x2E, 0x1A, 0x1A) : QColor(0xFF, 0xEB, 0xEE));
    gradient.setColorAt(1, dark ? QColor(0x3E, 0x2E, 0x2E) : QColor(0xFF, 0xCD, 0xD2));
    // The Window brush is what autoFillBackground paints, so the gradient appears only with both
    // set. The inner widget turns its own fill off to let it through.
    palette.setBrush(QPalette::Window, QBrush(gradient));
    page->setPalette(palette);

    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 0);
    outer->addWidget(new FloatingBackButton([this] { onBack(); }, page), 0, Qt::AlignLeft);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("account-flow-step"));
    inner->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 8, 8, 24);
    column->setSpacing(14);
    const QString strong = css(theme.onSurface);
    const QString muted = css(AppTheme::withOpacity(theme.onSurface, 0.7));

    auto* badge = new QLabel(inner);
    badge->setFixedSize(80, 80);
    badge->setAlignment(Qt::AlignCenter);
    // This function builds both steps; codeStep_ chooses the icon here and the whole set of
    // controls further down.
    const IconGlyph glyph = codeStep_ ? AppIcons::emailIcon : AppIcons::errorIcon;
    badge->setFont(glyph.font(30));
    badge->setText(glyph.text());
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 2px solid %3; border-radius: 40px; }")
                             .arg(css(theme.error), css(AppTheme::withOpacity(theme.error, 0.1)),
                                  css(AppTheme::withOpacity(theme.error, 0.3))));
    column->addWidget(badge, 0, Qt::AlignHCenter);

    if (!codeStep_) {
        auto* title = plainLabel(t.deleteAccount(), inner, true);
        title->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.error)));
        column->addWidget(title);
        auto* lead = plainLabel(t.deleteAccountWarning(), inner, true);
        lead->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        column->addWidget(lead);
        auto* warning = plainLabel(t.warningTitle() + QStringLiteral("\n") + t.deleteAccountIrreversible(), inner);
        warning->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                              "border-radius: 12px; padding: 12px; }")
                                   .arg(strong, css(AppTheme::withOpacity(theme.error, 0.08)),
                                        css(AppTheme::withOpacity(theme.error, 0.3))));
        column->addWidget(warning);
        const bool usernameAccount = holder_ && holder_->isUsernameAccount();
        if (usernameAccount) {
            auto* notice = plainLabel(t.usernameAccountDeletionWarning(), inner);
            notice->setObjectName(QStringLiteral("delete-username-notice"));
            notice->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 12px; }")
                                      .arg(strong, css(AppTheme::withOpacity(theme.primary, 0.1))));
            column->addWidget(notice);
        }
        auto* label = plainLabel(t.passwordLabel(), inner);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
        column->addWidget(label);
        auto* field = new QLineEdit(inner);
        field->setObjectName(QStringLiteral("account-delete-password"));
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(t.enterPasswordToConfirm());
        field->setMinimumHeight(44);
        AccountInputRules::limitPasswordField(field);
        // Puts back what was typed before a rebuild or before returning from the code step. It
        // comes ahead of the connect below, so restoring the text does not set off that handler.
        field->setText(password_);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 12px; padding: 0 12px; }")
                                 .arg(css(theme.surface), strong, css(AppTheme::withOpacity(theme.outline, 0.5))));
        // password_ is the lasting copy that the requests use, and syncBusy() switches the button
        // on or off as the field fills or empties.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
            password_ = text;
            syncBusy();
        });
        passwordField_ = field;
        column->addWidget(field);
        stepButton_ = new PrimaryButton(usernameAccount ? t.deleteMyAccount() : t.continueButton(), [this] {
            // The throttle is asked last, so a press refused for a busy holder or an empty
            // password does not reach it.
            if ((holder_ && holder_->busy()) || password_.isEmpty()) return;
            if (!throttleTap(TapKeys::deleteAccountContinue())) return;
            continueDeletion();
        }, false, std::nullopt, 56, inner);
        stepButton_->setObjectName(QStringLiteral("delete_account_continue"));
        column->addWidget(stepButton_);
        auto* cancel = new QPushButton(t.cancelButton(), inner);
        cancel->setObjectName(QStringLiteral("account-delete-cancel"));
        cancel->setFlat(true);
        cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(muted));
        connect(cancel, &QPushButton::clicked, this, [this] { closeFlow(); });
        column->addWidget(cancel, 0, Qt::AlignHCenter);
    } else {
        auto* title = plainLabel(t.verifyEmailTitle(), inner, true);
        title->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
        column->addWidget(title);
        auto* sent = plainLabel(t.codeSentToPrefix(), inner, true);
        sent->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        column->addWidget(sent);
        const auto email = holder_ ? holder_->email() : std::nullopt;
        auto* address = plainLabel(email ? t.verificationEmailAddress(*email) : QString(), inner, true);
        address->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(css(theme.error)));
        column->addWidget(address);
        auto* hint = plainLabel(t.codeEmailDelayHint(), inner, true);
        QFont italic = theme.font(AppTheme::TextStyle::bodySmall);
        italic.setItalic(true);
        hint->setFont(italic);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        column->addWidget(hint);
        // The callback's text is ignored because verifyAndDelete() reads the digits itself through
        // joinedCode(), as it does for the button.
        codeInput_ = new CodeInput([this](const QString&) { verifyAndDelete(); }, inner);
        codeInput_->setObjectName(QStringLiteral("account-delete-code"));
        codeInput_->setActiveColor(theme.error);
        // Brings the error marking back after a rebuild; the label below takes its text from the
        // same errorLine_.
        codeInput_->setHasError(!errorLine_.isEmpty());
        // The first edit after a rejected code removes the message; with no message showing, edits
        // cost nothing.
        codeInput_->setOnChanged([this](const QString&) {
            if (!errorLine_.isEmpty()) setErrorLine(QString());
        });
        column->addWidget(codeInput_, 0, Qt::AlignHCenter);
        auto* error = plainLabel(errorLine_, inner, true);
        error->setObjectName(QStringLiteral("account-delete-error"));
        error->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.error)));
        error->setVisible(!errorLine_.isEmpty());
        column->addWidget(error);
        stepButton_ = new PrimaryButton(t.deleteMyAccount(), [this] {
            if (holder_ && holder_->busy()) return;
            if (!throttleTap(TapKeys::deleteAccountVerify())) return;
            verifyAndDelete();
        }, false, std::nullopt, 56, inner);
        stepButton_->setObjectName(QStringLiteral("delete_account_verify"));
        column->addWidget(stepButton_);
        auto* resend = new QPushButton(t.resendCode(), inner);
        resend->setObjectName(QStringLiteral("account-delete-resend"));
        resend->setFlat(true);
        resend->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: bold; }")
                                  .arg(css(theme.error)));
        connect(resend, &QPushButton::clicked, this, [this] { resendDeleteCode(); });
        column->addWidget(resend, 0, Qt::AlignHCenter);
        // Left empty here, as showResendLine() at the end of rebuild() sets its text and decides
        // whether it or the resend button is visible.
        auto* wait = plainLabel(QString(), inner, true);
        wait->setObjectName(QStringLiteral("account-delete-resend-wait"));
        wait->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::withOpacity(theme.onSurface, 0.5))));
        column->addWidget(wait);
    }
    column->addStretch(1);
    // Short enough for every window size: no scrolling, so the gradient shows.
    outer->addWidget(inner, 1);
    // Binds the new step widget to the shared slide, so each rebuild has to do this again for the
    // next run() or runBack() to move it.
    FadeSlideEffect::follow(inner, stepSlide_, {}, true);
    return page;
}

// Guests skip the password and code steps and go straight to their own deletion request. For
// others the flow always begins at the password step, whatever codeStep_ was left at.
void AccountScreen::onDeletePressed() {
    if (!holder_) return;
    if (holder_->isGuest()) {
        runGuestDeletion(QPointer<AccountScreen>(this));
        return;
    }
    flowOpen_ = true;
    codeStep_ = false;
    rebuild();
    // The slide starts after the rebuild, because only then does the step page exist that it has
    // to move.
    stepSlide_->run();
}

void AccountScreen::continueDeletion() {
    QPointer<AccountScreen> self(this);
    runContinue(self, password_, [self] {
        if (self) self->enterCodeStep();
    });
}

// Reached when the request answers with codeStep. A message from an earlier attempt is cleared
// before the rebuild, so the new page starts without it.
void AccountScreen::enterCodeStep() {
    codeStep_ = true;
    errorLine_.clear();
    rebuild();
    stepSlide_->run();
    QPointer<AccountScreen> self(this);
    // The first box gets the focus 300 ms later, about halfway through the 600 ms slide. By then
    // the screen or the code input may be gone, hence both tests.
    focus_ = Timer::singleShot(300, [self] {
        if (self && self->codeInput_) self->codeInput_->focusFirst();
    });
}

void AccountScreen::verifyAndDelete() {
    const QString code = codeInput_ ? codeInput_->joinedCode() : QString();
    // A code of the wrong form is answered on the spot, and no request is sent. A missing input
    // counts as an empty text and goes through the same test.
    if (!AccountInputRules::isCode(code)) {
        setErrorLine(AccountActions::texts(this)->enterVerificationCode());
        return;
    }
    QPointer<AccountScreen> self(this);
    // Only invalidCode is shown in the error line; the callback does nothing for other outcomes.
    runVerify(self, password_, code, [self](AccountActions::CodeOutcome outcome) {
        if (self && outcome == AccountActions::CodeOutcome::invalidCode)
            self->setErrorLine(AccountActions::texts(self)->invalidVerificationCode());
    });
}

void AccountScreen::resendDeleteCode() {
    QPointer<AccountScreen> self(this);
    runResend(self, password_, [self] {
        // Starts at 60 seconds; the countdown's callback is showResendLine(), which swaps the
        // button for the waiting text.
        if (self) self->resend_.start(kResendSeconds);
    });
}

void AccountScreen::showResendLine() {
    auto* resend = findChild<QPushButton*>(QStringLiteral("account-delete-resend"));
    auto* wait = findChild<QLabel*>(QStringLiteral("account-delete-resend-wait"));
    // The two widgets exist only in the code step. The countdown belongs to the screen and can
    // report while another view is shown, so their absence is a normal case.
    if (!resend || !wait) return;
    // Exactly one of the two is visible: at 60 down to 1 the waiting text, at 0 the button.
    resend->setVisible(resend_.remaining() <= 0);
    wait->setVisible(resend_.remaining() > 0);
    wait->setText(AccountActions::texts(this)->resendCodeIn(QString::number(resend_.remaining())));
}

// Keeps the message in errorLine_ for later rebuilds and also updates the present widgets in
// place, so the typed digits stay. An empty text hides the label and removes the error marking.
void AccountScreen::setErrorLine(const QString& text) {
    errorLine_ = text;
    if (auto* error = findChild<QLabel*>(QStringLiteral("account-delete-error"))) {
        error->setText(text);
        error->setVisible(!text.isEmpty());
    }
    if (codeInput_) codeInput_->setHasError(!text.isEmpty());
}

void AccountScreen::onBack() {
    if (codeStep_) {
        // The code step leaves the way it came; then the password step comes in, with
        // the password kept.
        QPointer<AccountScreen> self(this);
        // The flags change only once the slide has run back; changing them earlier would let a
        // rebuild swap the page in the middle of its way out.
        stepSlide_->runBack([self] {
            if (!self) return;
            self->codeStep_ = false;
            self->errorLine_.clear();
            if (self->codeInput_) self->codeInput_->clear();
            self->rebuild();
            self->stepSlide_->run();
        });
        return;
    }
    closeFlow();
}

// Drops the password along with the flow, so reopening it starts with an empty field. codeStep_
// needs no reset, since currentView() ignores it while the flow is closed.
void AccountScreen::closeFlow() {
    flowOpen_ = false;
    password_.clear();
    rebuild();
}

}  // namespace nimbara
