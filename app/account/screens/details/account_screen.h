#pragma once

#include "app/account/screens/common/resend_countdown.h"
#include "platform/seams/time_source.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace nimbara {

class ApiProvider;
class AppLocalizations;
class CodeInput;
class PrimaryButton;
class ScreenEntranceAnimations;

// "/user": the signed-in account's details and the deletion flow (password step,
// then for an e-mail account the code step).
class AccountScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResendSeconds = 60;
    static inline const QString kLoginGuide = QStringLiteral("/profile?showLoginGuide=true");

    explicit AccountScreen(QWidget* parent = nullptr);
    ~AccountScreen() override;

    bool flowOpen() const { return flowOpen_; }
    bool codeStep() const { return codeStep_; }
    // The step slide of the deletion flow.
    ScreenEntranceAnimations* stepSlide() const { return stepSlide_; }
    QString errorLine() const { return errorLine_; }
    int resendCountdown() const { return resend_.remaining(); }

    // The controls' actions.
    void onDeletePressed();
    void continueDeletion();
    void verifyAndDelete();
    void resendDeleteCode();
    void onBack();

protected:
    bool event(QEvent* event) override;

private:
    enum class View { unavailable, signedOut, details, passwordStep, codeStep };

    void watchHolder();
    View currentView() const;
    // Builds the view again when its kind changed or the details may have; the flow
    // steps only follow the busy flag, so typed text stays.
    void refreshView();
    void rebuild();
    void syncBusy();
    QWidget* buildDetails(const AppLocalizations& texts);
    QWidget* buildFlow(const AppLocalizations& texts);
    void enterCodeStep();
    void closeFlow();
    void showResendLine();
    void setErrorLine(const QString& text);

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    bool flowOpen_ = false;
    bool codeStep_ = false;
    ScreenEntranceAnimations* stepSlide_ = nullptr;
    QString errorLine_;
    QString password_;
    ResendCountdown resend_{[this] { showResendLine(); }};
    Timer redirect_;
    Timer focus_;
    QPointer<QLineEdit> passwordField_;
    QPointer<CodeInput> codeInput_;
    QPointer<PrimaryButton> stepButton_;
    View shown_ = View::unavailable;
};

}  // namespace nimbara
