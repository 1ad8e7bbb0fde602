/*
 * Holds the sign-in page and a password reset in two steps, first the address and new password,
 * then the mailed code. resetShown_ and resetStep_ say what is on screen; code that changes them
 * calls showPage(), which sets the visibility and then has syncBusy() and retranslate() bring the
 * buttons, texts and colours into line. The handlers read the fields and pass them to
 * AccountActions in coroutines that refer to the screen by guarded pointer. Both main buttons
 * depend on the holder found by watchHolder(): they are hidden without one and ignore taps while
 * it is busy.
 */
#include "app/account/screens/login/login_screen.h"

#include "app/account/actions/account_actions.h"
#include "app/account/actions/account_input_rules.h"
#include "app/account/screens/common/account_form_field.h"
#include "app/account/screens/common/account_page_frame.h"
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/primary_button.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {

// Returns the label empty: its text and colour, which depend on the language and the theme, come
// from retranslate().
QLabel* makeText(QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(parent);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The strings are copies, so what was typed at the tap is what is sent, even if the fields change
// or the page closes during the wait.
QCoro::Task<> runSignIn(QPointer<LoginScreen> screen, QString identifier, QString password) {
    co_await AccountActions::signIn(screen, identifier, password);
}

// `onSent` runs only if the call reported success and the screen still exists. After a refusal the
// page stays in step 0 with the fields as they were typed.
QCoro::Task<> runSendResetCode(QPointer<LoginScreen> screen, QString email, QString password, QString confirmation,
                               std::function<void()> onSent) {
    const bool sent = co_await AccountActions::sendResetCode(screen, email, password, confirmation);
    if (screen && sent) onSent();
}

QCoro::Task<> runSubmitResetCode(QPointer<LoginScreen> screen, QString email, QString password, QString code) {
    co_await AccountActions::submitResetCode(screen, email, password, code);
}

}  // namespace

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new AccountPageFrame([this] { onBack(); }, this);
    layout->addWidget(frame_);
    signInPage_ = new QWidget;
    signInPage_->setObjectName(QStringLiteral("login-sign-in-page"));
    resetPage_ = new QWidget;
    resetPage_->setObjectName(QStringLiteral("login-reset-page"));
    frame_->column()->addWidget(signInPage_);
    frame_->column()->addWidget(resetPage_);
    frame_->column()->addStretch(1);
    // Both pages have to be complete before retranslate() and showPage() run, as these write to
    // the widgets of both without testing for null.
    buildSignInPage();
    buildResetPage();
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { retranslate(); });
    retranslate();
    showPage();
    // The sign-in page fades in over the first 60 % and rises from a fifth of its
    // height below over the whole run.
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceLong, this);
    // The offset is a fraction of the page's height. For a page 500 high it begins at 100 pixels
    // (0.2); when the eased value is 0.75 it is 25 (0.05), and at 1 it is 0.
    FadeSlideEffect::follow(signInPage_, entrance_, [](const ScreenEntranceAnimations& a) {
        return QPointF(0, 0.2 * (1 - Curves::easeOut().valueForProgress(a.value())));
    });
    // The reset page comes in from the right when it opens.
    stepSlide_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::stepSlide, this);
    FadeSlideEffect::follow(resetPage_, stepSlide_, {}, true);
}

// The holder may outlive the page; cutting the connection keeps it from calling syncBusy() on a
// screen that is being destroyed.
LoginScreen::~LoginScreen() { disconnect(holderConnection_); }

std::shared_ptr<const AppLocalizations> LoginScreen::texts() const { return AccountActions::texts(this); }

void LoginScreen::buildSignInPage() {
    auto* column = new QVBoxLayout(signInPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    logo_ = new QLabel(signInPage_);
    logo_->setAlignment(Qt::AlignHCenter);
    const QPixmap logo = BrandAssets::logo(240);
    // Without a logo the label stays empty, as scaling a null pixmap only produces a warning. The
    // aspect ratio is kept, so a picture of 240 × 120 becomes 120 × 60.
    if (!logo.isNull()) logo_->setPixmap(logo.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    column->addWidget(logo_);
    title_ = makeText(signInPage_);
    subtitle_ = makeText(signInPage_);
    column->addWidget(title_);
    column->addWidget(subtitle_);

    identifier_ = new AccountFormField(AppIcons::userIcon, false, AccountInputRules::kMaxFieldLength, signInPage_);
    identifier_->edit()->setObjectName(QStringLiteral("login-identifier"));
    // These are hints for on-screen keyboards. The text itself is checked in validateSignIn(),
    // which accepts a username as well.
    identifier_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                             Qt::ImhNoAutoUppercase);
    password_ = new AccountFormField(AppIcons::lockIcon, true, AccountInputRules::kMaxPasswordLength, signInPage_);
    password_->edit()->setObjectName(QStringLiteral("login-password"));
    column->addWidget(identifier_);
    column->addWidget(password_);
    // Enter clicks the button instead of calling signIn(), so the busy and throttle tests below
    // apply to it too. While the button is hidden for want of a holder, Enter does nothing. The
    // button is created further down, but the lambda reads the member only when the key is
    // pressed.
    connect(password_->edit(), &QLineEdit::returnPressed, this, [this] {
        if (signInButton_->isVisible()) signInButton_->click();
    });

    // The busy test comes first, so a tap during a request is not passed to throttleTap() at all.
    signInButton_ = new PrimaryButton(QString(), [this] {
        if (holder_ && holder_->busy()) return;
        if (!throttleTap(TapKeys::loginButton())) return;
        signIn();
    }, false, AppIcons::signInIcon, 56, signInPage_);
    signInButton_->setObjectName(QStringLiteral("login_button"));
    column->addWidget(signInButton_);

    forgotLink_ = new QPushButton(signInPage_);
    forgotLink_->setObjectName(QStringLiteral("login-forgot"));
    forgotLink_->setFlat(true);
    forgotLink_->setCursor(Qt::PointingHandCursor);
    connect(forgotLink_, &QPushButton::clicked, this, [this] { openPasswordReset(); });
    column->addWidget(forgotLink_, 0, Qt::AlignHCenter);

    auto* divider = new QWidget(signInPage_);
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(0, 0, 0, 0);
    // Both lines get the same object name; no member keeps them, and retranslate() finds them by
    // that name to colour them.
    auto line = [divider] {
        auto* l = new QFrame(divider);
        l->setFrameShape(QFrame::HLine);
        l->setObjectName(QStringLiteral("login-divider-line"));
        return l;
    };
    dividerRow->addWidget(line(), 1);
    orLabel_ = new QLabel(divider);
    orLabel_->setObjectName(QStringLiteral("login-divider-word"));
    dividerRow->addWidget(orLabel_);
    dividerRow->addWidget(line(), 1);
    column->addWidget(divider);

    noAccount_ = makeText(signInPage_);
    column->addWidget(noAccount_);
    createAccount_ = new QPushButton(signInPage_);
    createAccount_->setObjectName(QStringLiteral("login-create-account"));
    createAccount_->setMinimumHeight(48);
    createAccount_->setCursor(Qt::PointingHandCursor);
    connect(createAccount_, &QPushButton::clicked, this, [] { pushLocation(QStringLiteral("/register")); });
    column->addWidget(createAccount_);
}

// One page serves both steps. showPage() swaps the form for the code input, and the hidden fields
// keep their contents, which submitResetCode() depends on.
void LoginScreen::buildResetPage() {
    auto* column = new QVBoxLayout(resetPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    badge_ = new QLabel(resetPage_);
    badge_->setFixedSize(80, 80);
    badge_->setAlignment(Qt::AlignCenter);
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    resetTitle_ = makeText(resetPage_);
    resetSubtitle_ = makeText(resetPage_);
    resetHint_ = makeText(resetPage_);
    column->addWidget(resetTitle_);
    column->addWidget(resetSubtitle_);
    column->addWidget(resetHint_);

    stepDots_ = new QWidget(resetPage_);
    auto* dots = new QHBoxLayout(stepDots_);
    dots->setContentsMargins(0, 0, 0, 0);
    dots->setSpacing(6);
    for (int i = 0; i < 2; ++i) {
        auto* dot = new QWidget(stepDots_);
        // retranslate() looks the dots up by this numbered name and sets their width and colour;
        // only the height is fixed here.
        dot->setObjectName(QStringLiteral("login-step-dot-%1").arg(i));
        dot->setFixedHeight(8);
        dots->addWidget(dot);
    }
    column->addWidget(stepDots_, 0, Qt::AlignHCenter);

    resetForm_ = new QWidget(resetPage_);
    auto* form = new QVBoxLayout(resetForm_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    resetEmail_ = new AccountFormField(AppIcons::emailIcon, false, AccountInputRules::kMaxFieldLength, resetForm_);
    resetEmail_->edit()->setObjectName(QStringLiteral("login-reset-email"));
    newPassword_ = new AccountFormField(AppIcons::lockIcon, true, AccountInputRules::kMaxPasswordLength, resetForm_);
    newPassword_->edit()->setObjectName(QStringLiteral("login-new-password"));
    confirmation_ = new AccountFormField(AppIcons::lockIcon, true, AccountInputRules::kMaxPasswordLength, resetForm_);
    confirmation_->edit()->setObjectName(QStringLiteral("login-confirm-password"));
    form->addWidget(resetEmail_);
    form->addWidget(newPassword_);
    form->addWidget(confirmation_);
    column->addWidget(resetForm_);

    // The text passed to the callback is not used. submitResetCode() reads the code from the input
    // itself, so this path and the button send the same thing.
    codeInput_ = new CodeInput([this](const QString&) { submitResetCode(); }, resetPage_);
    codeInput_->setObjectName(QStringLiteral("login-code"));
    column->addWidget(codeInput_, 0, Qt::AlignHCenter);

    // The step is read at the tap, not when the button is built, so this one button sends the code
    // in step 0 and submits it in step 1.
    resetButton_ = new PrimaryButton(QString(), [this] {
        if (holder_ && holder_->busy()) return;
        if (!throttleTap(TapKeys::resetPasswordButton())) return;
        if (resetStep_ == 0)
            sendResetCode();
        else
            submitResetCode();
    }, false, std::nullopt, 56, resetPage_);
    resetButton_->setObjectName(QStringLiteral("reset_password_button"));
    column->addWidget(resetButton_);
}

// A change of parent can bring another holder within reach, and a show repeats the lookup. On a
// palette change retranslate() writes the colours into the style sheets anew.
bool LoginScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    if (e->type() == QEvent::PaletteChange) retranslate();
    return QWidget::event(e);
}

// Later changes of the holder need only syncBusy(). When followHolder() returns true the whole
// page is gone through, because the main buttons are shown or hidden by whether there is a holder.
void LoginScreen::watchHolder() {
    if (!followHolder(this, holder_, holderConnection_, [this] { syncBusy(); })) return;
    showPage();
}

// No holder counts as not busy, so a button is not left in its busy look when the holder goes
// away.
void LoginScreen::syncBusy() {
    const bool busy = holder_ && holder_->busy();
    signInButton_->setBusy(busy);
    resetButton_->setBusy(busy);
}

// Texts, fonts and colours are set together from the language, the theme and resetStep_, so the
// same call serves a change of any of them. What the user has typed is not touched.
void LoginScreen::retranslate() {
    const auto t = texts();
    const AppTheme& theme = AppTheme::of(this);
    const QString muted = AppTheme::withOpacity(theme.onSurface, 0.6).name(QColor::HexArgb);
    const QString strong = theme.onSurface.name(QColor::HexArgb);
    const QString primary = theme.primary.name(QColor::HexArgb);

    title_->setText(t->welcomeBackTitle());
    title_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    subtitle_->setText(t->pleaseLoginToContinue());
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    identifier_->setLabel(t->emailOrUsernameLabel());
    password_->setLabel(t->passwordLabel());
    signInButton_->setText(t->signInButton());
    forgotLink_->setText(t->forgotPassword());
    forgotLink_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(primary));
    orLabel_->setText(t->orDivider());
    orLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    for (auto* line : signInPage_->findChildren<QFrame*>(QStringLiteral("login-divider-line")))
        line->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    noAccount_->setText(t->noAccountPrompt());
    noAccount_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    createAccount_->setText(t->createAccountButton());
    createAccount_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 12px; background: transparent; }")
            .arg(primary));

    const IconGlyph glyph = resetStep_ == 0 ? AppIcons::lockIcon : AppIcons::emailIcon;
    badge_->setFont(glyph.font(32));
    badge_->setText(glyph.text());
    // The radius is half of the badge's fixed 80 pixels, which makes it a circle.
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 40px; }")
                              .arg(primary, AppTheme::withOpacity(theme.primary, 0.12).name(QColor::HexArgb)));
    resetTitle_->setText(resetStep_ == 0 ? t->resetPasswordTitle() : t->verificationStep());
    resetTitle_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    resetTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    resetSubtitle_->setText(resetStep_ == 0 ? t->forgotPasswordDescription() : t->enterVerificationCode());
    resetSubtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    resetHint_->setText(t->codeEmailDelayHint());
    QFont italic = theme.font(AppTheme::TextStyle::bodySmall);
    italic.setItalic(true);
    resetHint_->setFont(italic);
    resetHint_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    resetEmail_->setLabel(t->emailLabel());
    newPassword_->setLabel(t->newPasswordLabel());
    confirmation_->setLabel(t->confirmPasswordLabel());
    resetButton_->setText(resetStep_ == 0 ? t->sendVerificationCode() : t->resetPasswordTitle());
    // The count and the names must match those in buildResetPage(), as the result of findChild()
    // is used untested. In step 0 the first dot is 24 wide and solid, the second 8 wide and faint;
    // in step 1 the first is 8 and solid, the second 24 and solid.
    for (int i = 0; i < 2; ++i) {
        auto* dot = stepDots_->findChild<QWidget*>(QStringLiteral("login-step-dot-%1").arg(i));
        dot->setFixedWidth(i == resetStep_ ? 24 : 8);
        const QColor colour = i <= resetStep_ ? theme.primary : AppTheme::withOpacity(theme.primary, 0.3);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name(QColor::HexArgb)));
    }
}

// Turns the two state members and the holder into visibility. The form, the hint and the code
// input are children of the reset page, so their own setting shows only while that page does.
void LoginScreen::showPage() {
    signInPage_->setVisible(!resetShown_);
    resetPage_->setVisible(resetShown_);
    resetForm_->setVisible(resetStep_ == 0);
    codeInput_->setVisible(resetStep_ == 1);
    resetHint_->setVisible(resetStep_ == 1);
    // Without the account holder there is nothing to sign in with.
    signInButton_->setVisible(holder_ != nullptr);
    resetButton_->setVisible(holder_ != nullptr);
    // Comes after the visibility so that the busy look, the title, the badge and the button text
    // all match the step just shown.
    syncBusy();
    retranslate();
}

// Both fields are checked before the result is formed, so two mistakes are marked at once. A field
// without a problem receives an empty optional, which takes away an earlier message.
bool LoginScreen::validateSignIn() {
    const auto t = texts();
    const auto identifierProblem = AccountInputRules::identifierProblem(identifier_->text(), *t);
    const auto passwordProblem = AccountInputRules::passwordProblem(password_->text(), *t);
    identifier_->setError(identifierProblem);
    password_->setError(passwordProblem);
    return !identifierProblem && !passwordProblem;
}

// Marks the address only; the new password and its confirmation go to
// AccountActions::sendResetCode() as typed.
bool LoginScreen::validateReset() {
    const auto problem = AccountInputRules::resetEmailProblem(resetEmail_->text(), *texts());
    resetEmail_->setError(problem);
    return !problem;
}

void LoginScreen::signIn() {
    if (!validateSignIn()) return;
    runSignIn(QPointer<LoginScreen>(this), identifier_->text(), password_->text());
}

void LoginScreen::openPasswordReset() {
    const QString identifier = identifier_->text().trimmed();
    // A username has no address to mail to, so the toast says so and the address field opens
    // blank. An email address is carried over, and so is a text that is neither, such as a
    // half-typed address, to be completed there. An empty field counts as neither and brings no
    // toast.
    const bool username =
        !identifier.isEmpty() && !ApiProvider::looksLikeEmail(identifier) && AccountInputRules::isUsername(identifier);
    if (username) showInfoToast(this, texts()->usernameAccountCannotReset());
    resetShown_ = true;
    resetStep_ = 0;
    resetEmail_->setText(username ? QString() : identifier);
    resetEmail_->setError(std::nullopt);
    showPage();
    // Started after showPage(), so that the page is already visible when it begins to slide.
    stepSlide_->run();
}

void LoginScreen::sendResetCode() {
    if (!validateReset()) return;
    QPointer<LoginScreen> self(this);
    // The step moves on only here, once the code has been sent. The page is updated before
    // focusFirst(), so the focus goes to an input that is already showing.
    runSendResetCode(self, resetEmail_->text(), newPassword_->text(), confirmation_->text(), [self] {
        if (!self) return;
        self->resetStep_ = 1;
        self->showPage();
        self->codeInput_->focusFirst();
    });
}

void LoginScreen::submitResetCode() {
    const QString code = codeInput_ ? codeInput_->joinedCode() : QString();
    // The address and the new password are read from the form of step 0, hidden by now but still
    // filled. The confirmation is not passed again; sendResetCode() took it with the first
    // request.
    runSubmitResetCode(QPointer<LoginScreen>(this), resetEmail_->text(), newPassword_->text(), code);
}

// Goes back one stage at a time: from the code to the form, which is still filled in; from the
// form to the sign-in page; from there to the profile page.
void LoginScreen::onBack() {
    if (!resetShown_) {
        navigateTo(QStringLiteral("/profile"));
        return;
    }
    if (resetStep_ == 1) {
        // The code belonged to the request left behind; the next one mails another.
        resetStep_ = 0;
        codeInput_->clear();
        showPage();
        return;
    }
    closePasswordReset();
}

void LoginScreen::closePasswordReset() {
    // The reset page leaves the way it came; the step is cleared once it has gone.
    QPointer<LoginScreen> self(this);
    // resetShown_ stays true during the slide, since clearing it first would hide the page before
    // it had moved out. The screen may be destroyed before the slide ends, hence the guarded
    // pointer.
    stepSlide_->runBack([self] {
        if (self) self->clearPasswordReset();
    });
}

// Empties the fields so that neither password is left for the next opening; openPasswordReset()
// fills in the address itself. Both state members are set back before showPage(), which reads
// them.
void LoginScreen::clearPasswordReset() {
    resetShown_ = false;
    resetStep_ = 0;
    resetEmail_->setText(QString());
    newPassword_->edit()->clear();
    confirmation_->edit()->clear();
    resetEmail_->setError(std::nullopt);
    codeInput_->clear();
    showPage();
}

}  // namespace nimbara
