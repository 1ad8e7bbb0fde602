#include "host/dialog_share_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace nimbara {

namespace {

// The dialog's result once it ends; a dialog that goes with its window, unanswered,
// was dismissed.
struct DialogEnd {
    QPointer<QDialog> dialog;
    int result = QDialog::Rejected;

    bool await_ready() const { return !dialog; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto fired = std::make_shared<bool>(false);
        auto end = [this, handle, fired](int value) {
            if (*fired) return;
            *fired = true;
            result = value;
            handle.resume();
        };
        QObject::connect(dialog, &QDialog::finished, end);
        QObject::connect(dialog, &QObject::destroyed, [end] { end(QDialog::Rejected); });
    }
    int await_resume() const { return result; }
};

}  // namespace

QCoro::Task<ShareStatus> DialogShareSheet::share(QString text, QString subject, QRect, QWidget* window) {
    QPointer<QDialog> dialog = new QDialog(window ? window->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(subject);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(text, dialog);
    view->setReadOnly(true);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(QDialog::tr("Copy"), QDialogButtonBox::ActionRole);
    QObject::connect(copy, &QPushButton::clicked, dialog, [text, dialog] {
        QApplication::clipboard()->setText(text);
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
    const int result = co_await DialogEnd{dialog};
    co_return result == QDialog::Accepted ? ShareStatus::success : ShareStatus::dismissed;
}

QCoro::Task<ShareStatus> DialogShareSheet::shareFiles(std::vector<SharedFile>, QString, QRect, QWidget*) {
    co_return ShareStatus::unavailable;
}

}  // namespace nimbara
