/*
 * Declares the sign-up widget, which keeps both steps, the form and the page for a mailed code,
 * inside one QWidget. mode_ holds the kind of account being made and codePage_ whether the code
 * step is the current one; public accessors expose both as read-only state. The provider behind
 * the screen is held through a QPointer, so the screen does not keep it alive.
 */
#pragma once

#include "app/account/screens/common/resend_countdown.h"
#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace nimbara {

class AccountFormField;
class AccountPageFrame;
class ScreenEntranceAnimations;
class AppLocalizations;
class ApiProvider;
class CodeInput;
class PrimaryButton;

// "/register": a new account with a username (registered at once) or with an e-mail
// address (a mailed code first, then the code page on the same route).
class RegisterScreen : public QWidget {
    Q_OBJECT
public:
    ScreenEntranceAnimations* entrance() const { return entrance_; }
    ScreenEntranceAnimations* stepSlide() const { return stepSlide_; }
    enum class SignupMode { username, email };
    static constexpr int kResendSeconds = 60;

    explicit RegisterScreen(bool fromPurchase = false, QWidget* parent = nullptr);
    ~RegisterScreen() override;

    SignupMode mode() const { return mode_; }
    bool codePageShown() const { return codePage_; }
    int resendCountdown() const { return resend_.remaining(); }
    QString codeError() const { return codeError_; }

    void setMode(SignupMode mode);
    // The controls' actions.
    void onSubmit();
    void submitCode();
    void resendCode();
    void onBack();

protected:
    bool event(QEvent* event) override;

private:
    void buildFormPage();
    void buildCodePage();
    void retranslate();
    void showPage();
    void watchHolder();
    void syncBusy();
    bool validateForm();
    void openCodePage();
    void closeCodeStep();
    void setCodeError(const QString& error);

    std::shared_ptr<const AppLocalizations> texts() const;

    bool fromPurchase_;
    SignupMode mode_ = SignupMode::username;
    bool codePage_ = false;
    QString codeError_;
    // The callback captures this widget and leads to retranslate(). Many label pointers declared
    // further down have no initial value, so the countdown must not be started before the pages
    // have been built.
    ResendCountdown resend_{[this] { retranslate(); }};
    Timer focusTimer_;

    AccountPageFrame* frame_;
    ScreenEntranceAnimations* entrance_ = nullptr;
    ScreenEntranceAnimations* stepSlide_ = nullptr;
    QWidget* formPage_;
    QWidget* codePageView_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* modeQuestion_;
    QPushButton* usernameTile_;
    QPushButton* emailTile_;
    QLabel* notice_;
    AccountFormField* username_;
    AccountFormField* email_;
    AccountFormField* password_;
    AccountFormField* confirmation_;
    AccountFormField* referrer_;
    QCheckBox* ageBox_;
    QLabel* ageText_;
    QCheckBox* termsBox_;
    QLabel* termsText_;
    PrimaryButton* submit_;
    QLabel* haveAccount_;
    QPushButton* signInLink_;
    // Code page.
    QLabel* badge_;
    QLabel* codeTitle_;
    QLabel* codeSentTo_;
    QLabel* codeAddress_;
    QLabel* codeHint_;
    CodeInput* codeInput_;
    QLabel* codeErrorLine_;
    PrimaryButton* verify_;
    QPushButton* resendLink_;
    QLabel* resendWait_;

    // Reads as null once the provider is destroyed, so it has to be tested before each use. The
    // connection handle beside it allows the link to one particular provider to be cut without
    // disturbing this widget's other connections.
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
};

}  // namespace nimbara
