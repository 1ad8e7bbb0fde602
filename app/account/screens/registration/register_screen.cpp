/*
 * Draws the two steps of signing up and hands what was typed to AccountActions. In username mode
 * the form registers at once; in email mode it asks for a code to be sent, and the second page
 * opens when that succeeds. Both pages are built once and stay alive, so the code step still reads
 * the email, password and referrer from the hidden form. The state is the mode, the page flag and
 * the code error: a handler changes one of them, then calls showPage() or retranslate() to bring
 * the widgets in line. Network work runs in the small coroutines at the top, which check that the
 * screen still exists before calling back.
 */
#include "app/account/screens/registration/register_screen.h"

#include "app/account/actions/account_actions.h"
#include "app/account/actions/account_input_rules.h"
#include "app/account/screens/common/account_form_field.h"
#include "app/account/screens/common/account_page_frame.h"
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/input/allowed_characters_formatter.h"
#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/catalogue/text_joins.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/input/upper_case_formatter.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/primary_button.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

// Each limit goes to both the field and its formatter, so the two can't disagree on the length.
constexpr int kUsernameMax = 20;
constexpr int kReferrerMax = 32;

// Plain text matters here: one of these labels shows the address typed by the user, and Qt's
// automatic format detection could otherwise read it as markup.
QLabel* makeCentred(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Style sheets read eight hex digits as alpha first, which is the order HexArgb writes. Black with
// alpha 153 becomes #99000000; the default name() would drop the alpha, and the muted and tinted
// colours would turn solid.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The "days" of the holder's referral bonus, when it offers one.
std::optional<int> referralBonusDays(const ApiProvider* holder) {
    if (!holder) return std::nullopt;
    const Json& bonuses = holder->bonuses();
    if (!bonuses.is_array()) return std::nullopt;
    // The first entry that has both the right name and a numeric "days" wins. A match without a
    // usable number doesn't end the search.
    for (const Json& bonus : bonuses) {
        // A cached entry of another shape (a "name" that is null or a number) is no match.
        if (fields::optionalText(bonus, "name") != std::optional<QString>(QStringLiteral("refer_bonus"))) continue;
        const Json* days = fields::find(bonus, "days");
        // The number is cut to a whole one and clamped before the cast, so a huge value from the
        // backend can't wrap around: 3000000000 gives 2147483647.
        if (days && days->is_number())
            return int(std::clamp<qint64>(fields::truncateNumber(*days), std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max()));
    }
    return std::nullopt;
}

// The arguments are taken by value because the click handler returns at the first suspension,
// while the coroutine still needs them. The screen is held through a QPointer, as it may be closed
// in the meantime.
QCoro::Task<> runUsernameRegistration(QPointer<RegisterScreen> screen, AccountActions::Registration form,
                                      std::vector<AccountActions::Consent> consents) {
    co_await AccountActions::registerWithUsername(screen, std::move(form), std::move(consents));
}

// onSent runs only when the send succeeded and the screen is still there; after a failure or a
// closed screen nothing is called.
QCoro::Task<> runSendCode(QPointer<RegisterScreen> screen, QString email, QString password,
                          std::vector<AccountActions::Consent> consents, std::function<void()> onSent) {
    const bool sent = co_await AccountActions::sendRegisterCode(screen, email, password, std::move(consents));
    if (screen && sent) onSent();
}

// Unlike the two senders, this passes on whatever outcome comes back, and the caller picks the
// ones it reacts to.
QCoro::Task<> runRegisterWithCode(QPointer<RegisterScreen> screen, AccountActions::Registration form, QString code,
                                  std::function<void(AccountActions::CodeOutcome)> onOutcome) {
    const auto outcome = co_await AccountActions::registerWithCode(screen, std::move(form), code);
    // Checked after the wait, not before it: the user can leave the page while the request is
    // under way.
    if (screen) onOutcome(outcome);
}

// Takes no consents, since they went along with the first request for a code.
QCoro::Task<> runResend(QPointer<RegisterScreen> screen, QString email, QString password,
                        std::function<void()> onSent) {
    const bool sent = co_await AccountActions::resendRegisterCode(screen, email, password);
    if (screen && sent) onSent();
}

}  // namespace

// The order matters: both pages must be built before showPage(), because it ends in retranslate(),
// which touches the widgets of both without checking for null.
RegisterScreen::RegisterScreen(bool fromPurchase, QWidget* parent) : QWidget(parent), fromPurchase_(fromPurchase) {
    setObjectName(QStringLiteral("register-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new AccountPageFrame([this] { onBack(); }, this);
    layout->addWidget(frame_);
    // The two pages are made without a parent; adding them to the frame's column gives them one,
    // and with it an owner.
    formPage_ = new QWidget;
    formPage_->setObjectName(QStringLiteral("register-form-page"));
    codePageView_ = new QWidget;
    codePageView_->setObjectName(QStringLiteral("register-code-page"));
    frame_->column()->addWidget(formPage_);
    frame_->column()->addWidget(codePageView_);
    frame_->column()->addStretch(1);
    buildFormPage();
    buildCodePage();
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { retranslate(); });
    showPage();
    entrance_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::entranceShortFadeSlide, this);
    FadeSlideEffect::follow(formPage_, entrance_);
    // The code page comes in from the right when it opens.
    stepSlide_ = ScreenEntranceAnimations::setUp(ScreenEntranceAnimations::SetUp::stepSlide, this);
    FadeSlideEffect::follow(codePageView_, stepSlide_, {}, true);
}

// Cuts the holder's callback and the delayed focus first, so neither can arrive while the screen
// is being taken apart.
RegisterScreen::~RegisterScreen() {
    disconnect(holderConnection_);
    focusTimer_.cancel();
}

// Callers keep the returned pointer for the whole of their work, so the catalogue they read stays
// alive even if the language changes meanwhile.
std::shared_ptr<const AppLocalizations> RegisterScreen::texts() const { return AccountActions::texts(this); }

// Makes the widgets without any wording or colour; retranslate() fills those in. To be called
// once, as a second call would add a second set.
void RegisterScreen::buildFormPage() {
    auto* column = new QVBoxLayout(formPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* logo = new QLabel(formPage_);
    logo->setAlignment(Qt::AlignHCenter);
    const QPixmap image = BrandAssets::logo(240);
    // The aspect ratio is kept, so the longer side becomes 120: an image of 240 by 120 is shown at
    // 120 by 60. Without an image the label stays empty.
    if (!image.isNull()) logo->setPixmap(image.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    column->addWidget(logo);
    title_ = makeCentred(formPage_);
    subtitle_ = makeCentred(formPage_);
    column->addWidget(title_);
    column->addWidget(subtitle_);

    modeQuestion_ = new QLabel(formPage_);
    modeQuestion_->setWordWrap(true);
    column->addWidget(modeQuestion_);
    auto* tiles = new QWidget(formPage_);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(12);
    usernameTile_ = new IconTextButton(QString(), tiles);
    usernameTile_->setObjectName(QStringLiteral("register-mode-username"));
    emailTile_ = new IconTextButton(QString(), tiles);
    emailTile_->setObjectName(QStringLiteral("register-mode-email"));
    for (QPushButton* tile : {usernameTile_, emailTile_}) {
        tile->setMinimumHeight(48);
        tile->setCursor(Qt::PointingHandCursor);
        tileRow->addWidget(tile, 1);
    }
    connect(usernameTile_, &QPushButton::clicked, this, [this] { setMode(SignupMode::username); });
    connect(emailTile_, &QPushButton::clicked, this, [this] { setMode(SignupMode::email); });
    column->addWidget(tiles);

    notice_ = new QLabel(formPage_);
    notice_->setWordWrap(true);
    notice_->setTextFormat(Qt::PlainText);
    column->addWidget(notice_);

    username_ = new AccountFormField(AppIcons::userIcon, false, kUsernameMax, formPage_);
    username_->edit()->setObjectName(QStringLiteral("register-username"));
    // The pattern describes one character, anchored at both ends, so "a" and "7" pass and "_"
    // doesn't. The length is therefore a separate argument.
    applyInputFormatters(username_->edit(), {std::make_shared<AllowedCharactersFormatter>(
                                                 QRegularExpression(QStringLiteral("\\A[A-Za-z0-9]\\z")), kUsernameMax)});
    email_ = new AccountFormField(AppIcons::emailIcon, false, AccountInputRules::kMaxFieldLength, formPage_);
    email_->edit()->setObjectName(QStringLiteral("register-email"));
    password_ = new AccountFormField(AppIcons::lockIcon, true, AccountInputRules::kMaxPasswordLength, formPage_);
    password_->edit()->setObjectName(QStringLiteral("register-password"));
    confirmation_ = new AccountFormField(AppIcons::lockIcon, true, AccountInputRules::kMaxPasswordLength, formPage_);
    confirmation_->edit()->setObjectName(QStringLiteral("register-confirm-password"));
    referrer_ = new AccountFormField(AppIcons::bonusGoIcon, false, kReferrerMax, formPage_);
    referrer_->edit()->setObjectName(QStringLiteral("register-referrer"));
    // Lower case letters are let through because the second formatter raises them: "ab-12" ends up
    // as "AB-12".
    applyInputFormatters(referrer_->edit(),
                         {std::make_shared<AllowedCharactersFormatter>(
                              QRegularExpression(QStringLiteral("\\A[A-Za-z0-9-]\\z")), kReferrerMax),
                          std::make_shared<UpperCaseFormatter>()});
    // Username and email both get a place in the column; showPage() hides the one that the mode
    // doesn't use.
    for (AccountFormField* field : {username_, email_, password_, confirmation_, referrer_}) column->addWidget(field);

    // Box and text are references to the member pointers, which this lambda fills in. They may be
    // used only after the call for their row.
    auto consentRow = [this, column](QCheckBox*& box, QLabel*& text, const char* key) {
        auto* row = new QWidget(formPage_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        box = new QCheckBox(row);
        box->setObjectName(QString::fromLatin1(key));
        box->setChecked(true);
        text = new QLabel(row);
        text->setWordWrap(true);
        layout->addWidget(box, 0, Qt::AlignTop);
        layout->addWidget(text, 1);
        column->addWidget(row);
    };
    consentRow(ageBox_, ageText_, "register-age-consent");
    consentRow(termsBox_, termsText_, "register-terms-consent");
    // The links inside this label need rich text, which is why retranslate() escapes the
    // catalogue's words before joining them.
    termsText_->setTextFormat(Qt::RichText);
    termsText_->setObjectName(QStringLiteral("register-terms-text"));
    // The link is the href written in retranslate(). "terms" opens the user agreement and anything
    // else the privacy policy, so a third link would need its own case here.
    connect(termsText_, &QLabel::linkActivated, this, [this](const QString& link) {
        const PagePlugins::Settings& entries = PagePlugins::instance().settings;
        const auto& show = link == QLatin1String("terms") ? entries.showUserAgreement : entries.showPrivacyPolicy;
        // The entry may be unset, and calling an empty std::function throws.
        if (show) show(this);
    });

    submit_ = new PrimaryButton(QString(), [this] {
        // Asked before the throttle, so a tap ignored for being busy never reaches it. The
        // condition on the mode matches syncBusy(), which shows this button as busy in username
        // mode only.
        if (mode_ == SignupMode::username && holder_ && holder_->busy()) return;
        if (!throttleTap(TapKeys::registerContinueButton())) return;
        onSubmit();
    }, false, std::nullopt, 56, formPage_);
    submit_->setObjectName(QStringLiteral("register-submit"));
    column->addWidget(submit_);

    auto* signInRow = new QWidget(formPage_);
    auto* signInLayout = new QHBoxLayout(signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    haveAccount_ = new QLabel(signInRow);
    signInLink_ = new QPushButton(signInRow);
    signInLink_->setObjectName(QStringLiteral("register-sign-in"));
    signInLink_->setFlat(true);
    signInLink_->setCursor(Qt::PointingHandCursor);
    // Goes back one page instead of opening a new one; without a navigator the click does nothing.
    connect(signInLink_, &QPushButton::clicked, this, [] {
        if (AppNavigator* navigator = AppNavigator::instance()) navigator->pop();
    });
    signInLayout->addStretch(1);
    signInLayout->addWidget(haveAccount_);
    signInLayout->addWidget(signInLink_);
    signInLayout->addStretch(1);
    column->addWidget(signInRow);
}

// Built together with the form although it starts hidden, so that retranslate() can set both pages
// in one pass. It too must be called only once.
void RegisterScreen::buildCodePage() {
    auto* column = new QVBoxLayout(codePageView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    badge_ = new QLabel(codePageView_);
    // The fixed side of 80 goes with the corner radius of 40 in retranslate(): half the side makes
    // the badge a circle. Change the two together.
    badge_->setFixedSize(80, 80);
    badge_->setAlignment(Qt::AlignCenter);
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    codeTitle_ = makeCentred(codePageView_);
    codeSentTo_ = makeCentred(codePageView_);
    codeAddress_ = makeCentred(codePageView_);
    codeAddress_->setObjectName(QStringLiteral("register-code-address"));
    codeHint_ = makeCentred(codePageView_);
    for (QLabel* label : {codeTitle_, codeSentTo_, codeAddress_, codeHint_}) column->addWidget(label);
    codeInput_ = new CodeInput([this](const QString&) { submitCode(); }, codePageView_);
    codeInput_->setObjectName(QStringLiteral("register-code"));
    // The error goes away as soon as the code is edited. Testing for it first spares a full
    // retranslate() on each keystroke when there is none.
    codeInput_->setOnChanged([this](const QString&) {
        if (!codeError_.isEmpty()) setCodeError(QString());
    });
    column->addWidget(codeInput_, 0, Qt::AlignHCenter);
    codeErrorLine_ = makeCentred(codePageView_);
    codeErrorLine_->setObjectName(QStringLiteral("register-code-error"));
    column->addWidget(codeErrorLine_);
    verify_ = new PrimaryButton(QString(), [this] {
        // Here the holder's busy state counts in either mode, in step with what syncBusy() shows
        // on this button.
        if (holder_ && holder_->busy()) return;
        if (!throttleTap(TapKeys::verifyCodeButton())) return;
        submitCode();
    }, false, std::nullopt, 56, codePageView_);
    verify_->setObjectName(QStringLiteral("verify_code_button"));
    column->addWidget(verify_);
    resendLink_ = new QPushButton(codePageView_);
    resendLink_->setObjectName(QStringLiteral("register-resend"));
    resendLink_->setFlat(true);
    resendLink_->setCursor(Qt::PointingHandCursor);
    connect(resendLink_, &QPushButton::clicked, this, [this] { resendCode(); });
    resendWait_ = makeCentred(codePageView_);
    resendWait_->setObjectName(QStringLiteral("register-resend-wait"));
    column->addWidget(resendLink_, 0, Qt::AlignHCenter);
    column->addWidget(resendWait_);
}

// The holder is looked up again when the screen is shown or moves to another parent. Colours are
// written into style sheets as fixed values, so a new palette has no effect on them until
// retranslate() writes them anew.
bool RegisterScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchHolder();
    if (e->type() == QEvent::PaletteChange) retranslate();
    return QWidget::event(e);
}

// Each change of the holder refreshes the busy state and the texts, since the referrer's guidance
// is read from the holder's bonuses.
void RegisterScreen::watchHolder() {
    const bool changed = followHolder(this, holder_, holderConnection_, [this] {
        syncBusy();
        retranslate();
    });
    if (!changed) return;
    // A newly found or lost holder also changes whether the verify button is visible, which
    // retranslate() alone doesn't settle.
    showPage();
}

// A missing holder counts as not busy. The submit button depends on the mode as well, so this must
// also run after the mode changes; showPage() sees to that.
void RegisterScreen::syncBusy() {
    const bool busy = holder_ && holder_->busy();
    submit_->setBusy(busy && mode_ == SignupMode::username);
    verify_->setBusy(busy);
}

// Nothing typed is cleared on a switch: the password, its confirmation and the referrer are shared
// by both modes, and the hidden name or address is still there on the way back.
void RegisterScreen::setMode(SignupMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    showPage();
}

// Writes all wording and colours from the current state, so it can be called at any time and as
// often as needed. Text set elsewhere and not repeated here would keep the old language after a
// switch.
void RegisterScreen::retranslate() {
    const auto t = texts();
    const AppTheme& theme = AppTheme::of(this);
    const QString strong = css(theme.onSurface);
    const QString muted = css(AppTheme::withOpacity(theme.onSurface, 0.6));
    const QString primary = css(theme.primary);

    title_->setText(t->createAccountButton());
    title_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    subtitle_->setText(t->startJourneyWith(t->appTitle()));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    modeQuestion_->setText(t->signUpMethodQuestion());
    modeQuestion_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    auto tileStyle = [&](QPushButton* tile, bool current, IconGlyph glyph, const QString& label) {
        const QColor ink = current ? theme.onPrimary : theme.onSurface;
        // Drawn at 36 pixels and shown at 18 with a ratio of 2, which keeps the glyph sharp on
        // dense screens.
        QPixmap icon(36, 36);
        icon.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is used further; a pixmap must
            // not be altered or copied while it is being painted on.
            QPainter painter(&icon);
            glyph.paint(painter, QRectF(0, 0, 36, 36), 30, ink);
        }
        // Set after painting. With the ratio already at 2, the 36 wide rectangle would be taken as
        // logical units and run past the edge at 18.
        icon.setDevicePixelRatio(2);
        tile->setIcon(QIcon(icon));
        tile->setIconSize(QSize(18, 18));
        tile->setText(label);
        tile->setFont(theme.font(AppTheme::TextStyle::labelLarge));
        tile->setStyleSheet(
            current ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; }")
                          .arg(primary, css(theme.onPrimary))
                    : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                     "border-radius: 12px; }")
                          .arg(strong, css(AppTheme::withOpacity(theme.outline, 0.5))));
    };
    tileStyle(usernameTile_, mode_ == SignupMode::username, AppIcons::userIcon, t->usernameLabel());
    tileStyle(emailTile_, mode_ == SignupMode::email, AppIcons::emailIcon, t->emailLabel());
    const bool usernameMode = mode_ == SignupMode::username;
    const QColor noticeColour = usernameMode ? theme.error : theme.primary;
    // The object name follows the mode, so a lookup by name finds the notice only while its mode
    // is current.
    notice_->setObjectName(usernameMode ? QStringLiteral("register-notice-username")
                                        : QStringLiteral("register-notice-email"));
    notice_->setText(usernameMode ? t->usernameRecoveryWarning() : t->emailRecoveryHint());
    notice_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                          "border-radius: 12px; padding: 10px; }")
                               .arg(strong, css(AppTheme::withOpacity(noticeColour, 0.10)),
                                    css(AppTheme::withOpacity(noticeColour, 0.30))));
    username_->setLabel(t->usernameLabel());
    username_->setGuidance(t->usernameRulesHint());
    email_->setLabel(t->emailLabel());
    password_->setLabel(t->passwordLabel());
    confirmation_->setLabel(t->confirmPasswordLabel());
    referrer_->setLabel(t->referralCodeOptional());
    // Read afresh on each call, because the bonuses may arrive after the screen was built. Without
    // a bonus the guidance is set back to empty.
    const auto days = referralBonusDays(holder_);
    referrer_->setGuidance(days ? t->referralExtraDaysFree(*days) : QString());
    ageText_->setText(t->ageConfirmationCheckbox());
    ageText_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    // The three values are put in by a single arg() call, so a percent sign inside a title isn't
    // taken for another placeholder.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>");
    // The gaps around the links come from the catalogue's language instead of being fixed spaces
    // in the code.
    const TextJoins::ListSpacing spacing = TextJoins::listSpacing(*t);
    termsText_->setText(QStringLiteral("<span style=\"color: %1;\">") + t->acceptTermsPrefix().toHtmlEscaped() +
                        spacing.afterLead +
                        link.arg(QStringLiteral("terms"), primary, t->termsOfUseTitle().toHtmlEscaped()) +
                        spacing.beforeConjunction + t->acceptTermsAnd().toHtmlEscaped() + spacing.afterConjunction +
                        link.arg(QStringLiteral("privacy"), primary, t->privacyPolicyTitle().toHtmlEscaped()) +
                        QStringLiteral("</span>"));
    // In username mode the click creates the account; in email mode it only leads on to the code
    // step, and the wording says so.
    submit_->setText(usernameMode ? t->createAccountButton() : t->continueButton());
    haveAccount_->setText(t->haveAccountPrompt());
    haveAccount_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    signInLink_->setText(t->signInButton());
    signInLink_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: bold; }").arg(primary));

    badge_->setFont(AppIcons::emailIcon.font(32));
    badge_->setText(AppIcons::emailIcon.text());
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 40px; }")
                              .arg(primary, css(AppTheme::withOpacity(theme.primary, 0.12))));
    codeTitle_->setText(t->verifyEmailTitle());
    codeTitle_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    codeTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(strong));
    codeSentTo_->setText(t->codeSentToPrefix());
    codeSentTo_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    // Taken from the form's field, which can't be edited while this page is open, so it matches
    // the address used for the code.
    codeAddress_->setText(t->verificationEmailAddress(email_->text()));
    codeAddress_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(primary));
    codeHint_->setText(t->codeEmailDelayHint());
    QFont italic = theme.font(AppTheme::TextStyle::bodySmall);
    italic.setItalic(true);
    codeHint_->setFont(italic);
    codeHint_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    codeErrorLine_->setText(codeError_);
    codeErrorLine_->setVisible(!codeError_.isEmpty());
    codeErrorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.error)));
    // The error line and the input's marking both follow codeError_, where empty means no error,
    // so they appear and vanish together.
    codeInput_->setHasError(!codeError_.isEmpty());
    verify_->setText(t->verifyButton());
    resendLink_->setText(t->resendCode());
    resendLink_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: bold; }").arg(primary));
    resendWait_->setText(t->resendCodeIn(QString::number(resend_.remaining())));
    resendWait_->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    // On the code page exactly one of the two is visible: with 12 seconds remaining it is the
    // waiting text, with 0 the link. On the form page both are hidden.
    resendLink_->setVisible(codePage_ && resend_.remaining() <= 0);
    resendWait_->setVisible(codePage_ && resend_.remaining() > 0);
}

// Brings visibility in line with codePage_, mode_ and the holder. Callers change the state first
// and call this after; it ends with the busy state and the texts, which depend on the same values.
void RegisterScreen::showPage() {
    formPage_->setVisible(!codePage_);
    codePageView_->setVisible(codePage_);
    const bool usernameMode = mode_ == SignupMode::username;
    username_->setVisible(usernameMode);
    email_->setVisible(!usernameMode);
    verify_->setVisible(holder_ != nullptr);
    syncBusy();
    retranslate();
}

// Runs all the checks before deciding, so each faulty field shows its message at once: a bad
// password with a differing confirmation marks both. An empty optional means no problem. The
// consents are not judged here but go along with the request.
bool RegisterScreen::validateForm() {
    const auto t = texts();
    const bool usernameMode = mode_ == SignupMode::username;
    // Only the field in use is checked, and the error of the hidden one is cleared, so that a
    // message from the other mode doesn't come back after a switch.
    const auto identity = usernameMode ? AccountInputRules::registerUsernameProblem(username_->text(), *t)
                                       : AccountInputRules::registerEmailProblem(email_->text(), *t);
    (usernameMode ? username_ : email_)->setError(identity);
    (usernameMode ? email_ : username_)->setError(std::nullopt);
    const auto password = AccountInputRules::newPasswordProblem(password_->text(), *t);
    password_->setError(password);
    const auto confirmation = AccountInputRules::confirmationProblem(confirmation_->text(), password_->text(), *t);
    confirmation_->setError(confirmation);
    return !identity && !password && !confirmation;
}

// Sends nothing while a field has a problem. The username path ends with registration; the email
// path keeps the form in place until the code was sent.
void RegisterScreen::onSubmit() {
    if (!validateForm()) return;
    const auto t = texts();
    // Each box's state travels with the text that belongs to it, the age consent first and the
    // terms second.
    std::vector<AccountActions::Consent> consents{{ageBox_->isChecked(), t->ageConfirmationRequired()},
                                                  {termsBox_->isChecked(), t->acceptTermsRequired()}};
    QPointer<RegisterScreen> self(this);
    if (mode_ == SignupMode::username) {
        // The email stays unset here, just as submitCode() leaves the username unset: a
        // registration carries the one identity that its mode uses.
        AccountActions::Registration form;
        form.username = username_->text();
        form.password = password_->text();
        form.referrer = referrer_->text();
        form.fromPurchase = fromPurchase_;
        runUsernameRegistration(self, std::move(form), std::move(consents));
        return;
    }
    runSendCode(self, email_->text(), password_->text(), std::move(consents), [self] {
        if (self) self->openCodePage();
    });
}

// The flag must change before showPage(), which reads it, and the slide starts once the page is
// visible.
void RegisterScreen::openCodePage() {
    codePage_ = true;
    codeError_.clear();
    showPage();
    stepSlide_->run();
    QPointer<RegisterScreen> self(this);
    // The focus comes 300 ms later, after the slide has begun. The timer is kept in a member so
    // that the destructor can cancel it.
    focusTimer_ = Timer::singleShot(300, [self] {
        if (self && self->codeInput_) self->codeInput_->focusFirst();
    });
}

void RegisterScreen::submitCode() {
    const QString code = codeInput_ ? codeInput_->joinedCode() : QString();
    // An incomplete or malformed code is answered on the spot, without a request.
    if (code.size() != AccountInputRules::kCodeLength || !AccountInputRules::isCode(code)) {
        setCodeError(texts()->enterVerificationCode());
        return;
    }
    // The registration is put together again from the form's fields, which keep their contents
    // while hidden.
    AccountActions::Registration form;
    form.email = email_->text();
    form.password = password_->text();
    form.referrer = referrer_->text();
    form.fromPurchase = fromPurchase_;
    QPointer<RegisterScreen> self(this);
    // Only a wrong code is reported on this page; the callback does nothing for other outcomes.
    runRegisterWithCode(self, std::move(form), code, [self](AccountActions::CodeOutcome outcome) {
        if (self && outcome == AccountActions::CodeOutcome::invalidCode)
            self->setCodeError(self->texts()->invalidVerificationCode());
    });
}

void RegisterScreen::resendCode() {
    QPointer<RegisterScreen> self(this);
    runResend(self, email_->text(), password_->text(), [self] {
        // The countdown starts only after a successful send, so a failed one leaves the link there
        // to be tried again.
        if (self) self->resend_.start(kResendSeconds);
    });
}

// An empty text removes the error. Changing codeError_ alone shows nothing; the repaint through
// retranslate() updates the line and the input.
void RegisterScreen::setCodeError(const QString& error) {
    codeError_ = error;
    retranslate();
}

// From the code step, back returns to the form and stays on this screen. From the form it pops
// with false when the purchase opened the screen and there is a page to return to; in the
// remaining cases it goes to the profile.
void RegisterScreen::onBack() {
    if (codePage_) {
        closeCodeStep();
        return;
    }
    AppNavigator* navigator = AppNavigator::instance();
    if (fromPurchase_ && navigator && navigator->canPop()) {
        navigator->pop(false);
        return;
    }
    navigateTo(QStringLiteral("/profile"));
}

// The digits are dropped, so the next visit starts with an empty input, while the form keeps its
// entries for correcting the address. The error is cleared before the input, so a change reported
// by clear() finds nothing left to reset.
void RegisterScreen::closeCodeStep() {
    codePage_ = false;
    codeError_.clear();
    codeInput_->clear();
    showPage();
}

}  // namespace nimbara
