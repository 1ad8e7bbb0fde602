#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class DialogAction;
class LimitedTextField;

// The composer of a notice to all users: "Title" (at most 100) and "Message" (4 to 8
// lines, at most 5000), checked only when the administrator sends. It stays open
// while the notice is sent, the send action disabled, and closes only when the
// notice was taken: a failure keeps what was typed.
class ComposeNoticeDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleMinLength = 5;
    static constexpr int kTitleMaxLength = 100;
    static constexpr int kMessageMinLength = 10;
    static constexpr int kMessageMaxLength = 5000;
    static constexpr int kMaxWidth = 480;

    // Sends the trimmed title and message; true when the service took the notice.
    using Publisher = std::function<QCoro::Task<bool>(QString title, QString message)>;

    // Opens the composer over the window of `context`; completes when it closes, with
    // true when a notice was sent.
    static QCoro::Task<bool> open(QWidget* context, Publisher publish);

    explicit ComposeNoticeDialog(Publisher publish, QWidget* parent = nullptr);

    LimitedTextField* titleField() const { return title_; }
    LimitedTextField* messageField() const { return message_; }
    DialogAction* sendAction() const { return send_; }
    DialogAction* cancelAction() const { return cancel_; }
    bool isSending() const { return sending_; }
    // Shows the rule under every field that breaks it; true when none does.
    bool validate();
    // The send action: checks, then sends once; a send under way ignores it.
    QCoro::Task<> submit();

private:
    Publisher publish_;
    LimitedTextField* title_;
    LimitedTextField* message_;
    DialogAction* send_;
    DialogAction* cancel_;
    bool sending_ = false;
};

}  // namespace nimbara
