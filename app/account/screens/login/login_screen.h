/*
 * Declares a single widget that keeps the sign-in page and the reset page as two child widgets,
 * with resetShown_ and resetStep_ holding the position between them. Outside code can read that
 * position and start the actions, while building, validation and page switching stay private. The
 * ApiProvider is held through a guarded pointer together with its connection handle, so the link
 * to it can be dropped without touching other connections.
 */
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nimbara {

class AccountFormField;
class AccountPageFrame;
class ScreenEntranceAnimations;
class AppLocalizations;
class ApiProvider;
class CodeInput;
class IconView;
class PrimaryButton;

// "/login": the sign-in page and, on the same route, the two-step password reset
// (address and new password, then the mailed code).
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    ScreenEntranceAnimations* entrance() const { return entrance_; }
    ScreenEntranceAnimations* stepSlide() const { return stepSlide_; }
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool resetShown() const { return resetShown_; }
    int resetStep() const { return resetStep_; }

    // The controls' actions (tests drive them as the buttons do).
    void signIn();
    void openPasswordReset();
    void sendResetCode();
    void submitResetCode();
    void onBack();

protected:
    bool event(QEvent* event) override;

private:
    void buildSignInPage();
    void buildResetPage();
    void retranslate();
    void showPage();
    void watchHolder();
    void syncBusy();
    void closePasswordReset();
    void clearPasswordReset();
    bool validateSignIn();
    bool validateReset();

    std::shared_ptr<const AppLocalizations> texts() const;

    // Pointers without an initialiser here hold no usable value until they are assigned; the two
    // animation pointers start as null, so entrance() and stepSlide() return null until then.
    AccountPageFrame* frame_;
    ScreenEntranceAnimations* entrance_ = nullptr;
    ScreenEntranceAnimations* stepSlide_ = nullptr;
    QWidget* signInPage_;
    QWidget* resetPage_;
    // Sign-in page.
    QLabel* logo_;
    QLabel* title_;
    QLabel* subtitle_;
    AccountFormField* identifier_;
    AccountFormField* password_;
    PrimaryButton* signInButton_;
    QPushButton* forgotLink_;
    QLabel* orLabel_;
    QLabel* noAccount_;
    QPushButton* createAccount_;
    // Reset page.
    QLabel* badge_;
    QLabel* resetTitle_;
    QLabel* resetSubtitle_;
    QLabel* resetHint_;
    QWidget* stepDots_;
    QWidget* resetForm_;
    AccountFormField* resetEmail_;
    AccountFormField* newPassword_;
    AccountFormField* confirmation_;
    CodeInput* codeInput_;
    PrimaryButton* resetButton_;

    bool resetShown_ = false;
    int resetStep_ = 0;
    // Becomes null by itself when the provider is destroyed, so it has to be tested before each
    // use, above all after a wait.
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
};

}  // namespace nimbara
