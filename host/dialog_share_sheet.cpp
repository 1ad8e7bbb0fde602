/*
 * Runs a share as a coroutine around one small dialog. Both entry points end in show(), which
 * builds the widgets from what was passed in, opens the dialog and suspends in DialogEnd until it
 * is answered or destroyed. A button ends that wait by accepting or rejecting the dialog, and the
 * dialog's result becomes the ShareStatus. Opening a link and mailing go through launchFrom(), a
 * coroutine of its own that can outlast the dialog, which is why the dialog and its problem label
 * are held by QPointer.
 */
#include "host/dialog_share_sheet.h"

#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/url_launcher.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace nimbara {

namespace {

// Side of the square a preview is fitted into: an image of 960 by 480 is shown at 240 by 120, and
// a smaller one is enlarged.
constexpr int kPreviewSide = 240;

// The dialog's result once it ends; a dialog that goes with its window, unanswered,
// was dismissed.
struct DialogEnd {
    QPointer<QDialog> dialog;
    int result = QDialog::Rejected;

    // A dialog already gone would send no signal, so the wait is skipped and the result stays
    // Rejected.
    bool await_ready() const { return !dialog; }
    void await_suspend(std::coroutine_handle<> handle) {
        // Shared by both connections and kept outside the coroutine frame: with WA_DeleteOnClose a
        // finished dialog is destroyed as well, and by then the frame that `this` points into may
        // be gone. The flag stops that second call before it touches the frame.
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

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
    // trigger a share nobody chose.
    made->setAutoDefault(false);
    return made;
}

// Opens `url` through the launcher. A share (`ends` true) ends the dialog as a success
// when the system took it; the user opening the link for themselves shares nothing, so
// that dialog stays open for a share choice. A link no application took is said so.
QCoro::Task<> launchFrom(QPointer<QDialog> dialog, QPointer<QLabel> problem, QUrl url, bool ends) {
    const std::shared_ptr<UrlLauncher> launcher = sharedPlugin<UrlLauncher>();
    const bool taken = co_await launcher->launch(url);
    // The launch may finish after the user closed the dialog; there is nothing left to update
    // then.
    if (!dialog) co_return;
    if (taken) {
        if (ends) dialog->accept();
        else if (problem) problem->hide();
    } else if (problem) {
        problem->setText(QStringLiteral("No application could open it."));
        problem->show();
    }
}

}  // namespace

DialogShareSheet::DialogShareSheet()
    : DialogShareSheet(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                       QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)) {}

DialogShareSheet::DialogShareSheet(QString pictures, QString downloads)
    : pictures_(std::move(pictures)), downloads_(std::move(downloads)) {}

QString DialogShareSheet::firstLink(const QString& text) {
    // The link runs up to the first whitespace, angle bracket or double quote, so one written
    // between angle brackets comes out bare.
    static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"]+"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = link.match(text);
    return found.hasMatch() ? found.captured() : QString();
}

// Works per UTF-16 unit, so a character stored as a surrogate pair turns into two underscores.
// Leading dots, which would hide the file on Linux, go last: "in/.my photo.png" gives
// "my_photo.png". A name such as ".." has nothing left and becomes "shared".
QString DialogShareSheet::safeName(const QString& name) {
    QString out;
    for (const QChar c : QFileInfo(name).fileName()) {
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_' || c == u'.';
        out += ok ? c : QChar(u'_');
    }
    while (out.startsWith(u'.')) out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("shared") : out;
}

QCoro::Task<ShareStatus> DialogShareSheet::share(QString text, QString subject, QRect, QWidget* window) {
    return show({}, std::move(text), std::move(subject), window);
}

QCoro::Task<ShareStatus> DialogShareSheet::shareFiles(std::vector<SharedFile> files, QString text, QRect,
                                                      QWidget* window) {
    return show(std::move(files), std::move(text), QString(), window);
}

QCoro::Task<ShareStatus> DialogShareSheet::show(std::vector<SharedFile> files, QString text, QString subject,
                                                QWidget* window) {
    // Widgets need a QApplication, not merely a QCoreApplication; with neither text nor files
    // there is nothing to offer.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || (files.empty() && text.isEmpty()))
        co_return ShareStatus::unavailable;
    // When a window is given, its top-level window is the parent, so the dialog is destroyed with
    // it; DialogEnd turns that into a dismissal.
    QPointer<QDialog> dialog = new QDialog(window ? window->window() : nullptr);
    dialog->setObjectName(QStringLiteral("share-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(subject.isEmpty() ? QStringLiteral("Share") : subject);
    auto* layout = new QVBoxLayout(dialog);

    // Files first: a name, and a preview for an image.
    const SharedFile* file = files.empty() ? nullptr : &files.front();
    if (file) {
        // Bytes that do not decode give a null image, and the dialog then shows the name without a
        // preview.
        const QImage preview = file->mimeType.startsWith(QLatin1String("image/")) ? QImage::fromData(file->bytes) : QImage();
        if (!preview.isNull()) {
            auto* picture = new QLabel(dialog);
            picture->setObjectName(QStringLiteral("share-preview"));
            picture->setAlignment(Qt::AlignCenter);
            picture->setPixmap(QPixmap::fromImage(
                preview.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            layout->addWidget(picture);
        }
        auto* name = new QLabel(safeName(file->name), dialog);
        name->setObjectName(QStringLiteral("share-file-name"));
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
    }
    if (!text.isEmpty()) {
        auto* view = new QPlainTextEdit(text, dialog);
        view->setObjectName(QStringLiteral("share-text"));
        view->setReadOnly(true);
        view->setMaximumHeight(view->fontMetrics().lineSpacing() * 5);
        layout->addWidget(view);
    }
    auto* problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("share-problem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->hide();
    layout->addWidget(problem);

    auto* actions = new QHBoxLayout;
    const QString link = firstLink(text);
    if (!text.isEmpty()) {
        QPushButton* copy = button(QStringLiteral("Copy text"), "share-copy-text", dialog);
        QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, text] {
            QApplication::clipboard()->setText(text);
            dialog->accept();
        });
        actions->addWidget(copy);
    }
    // When the text is nothing but the link, "Copy text" already does this.
    if (!link.isEmpty() && link != text) {
        QPushButton* copyLink = button(QStringLiteral("Copy link"), "share-copy-link", dialog);
        QObject::connect(copyLink, &QPushButton::clicked, dialog, [dialog, link] {
            QApplication::clipboard()->setText(link);
            dialog->accept();
        });
        actions->addWidget(copyLink);
    }
    QPointer<QLabel> problemLabel(problem);
    if (!link.isEmpty()) {
        QPushButton* open = button(QStringLiteral("Open in browser"), "share-open-link", dialog);
        QObject::connect(open, &QPushButton::clicked, dialog,
                         [dialog, problemLabel, link] { launchFrom(dialog, problemLabel, QUrl(link), false); });
        actions->addWidget(open);
    }
    if (!text.isEmpty()) {
        QPushButton* mail = button(QStringLiteral("Send by email"), "share-send-mail", dialog);
        QObject::connect(mail, &QPushButton::clicked, dialog, [dialog, problemLabel, text, subject] {
            // Every character that means something in a query is encoded, '&' and '=' too.
            const auto encoded = [](const QString& part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); };
            // Subject "Q&A" with text "a=b" gives subject=Q%26A&body=a%3Db, where the one bare '&'
            // separates the two fields.
            QString query = QStringLiteral("body=") + encoded(text);
            if (!subject.isEmpty()) query = QStringLiteral("subject=") + encoded(subject) + u'&' + query;
            QUrl url(QStringLiteral("mailto:"));
            url.setQuery(query, QUrl::StrictMode);
            launchFrom(dialog, problemLabel, url, true);
        });
        actions->addWidget(mail);
    }
    if (file) {
        const bool image = file->mimeType.startsWith(QLatin1String("image/"));
        const QString folder = image ? pictures_ : downloads_;
        QPushButton* save = button(image ? QStringLiteral("Save to Pictures") : QStringLiteral("Save to Downloads"),
                                   "share-save-file", dialog);
        // The handler keeps its own copy, since `file` points into the coroutine's parameter.
        const SharedFile saved = *file;
        QObject::connect(save, &QPushButton::clicked, dialog, [dialog, problemLabel, saved, folder] {
            const QString base = safeName(saved.name);
            // With photo.png taken, the loop tries photo-2.png, then photo-3.png; archive.tar.gz
            // becomes archive.tar-2.gz, because only the last suffix is set apart.
            QString path = folder + u'/' + base;
            // Never over an earlier file.
            for (int n = 2; QFileInfo::exists(path); ++n)
                path = folder + u'/' + QFileInfo(base).completeBaseName() + u'-' + QString::number(n) +
                       (QFileInfo(base).suffix().isEmpty() ? QString() : u'.' + QFileInfo(base).suffix());
            // Both steps report through one text, where empty means saved. On a failure the dialog
            // stays open, so another choice remains.
            QString failure = QDir().mkpath(folder) ? writeFileAtomically(path, saved.bytes, {0644, {}})
                                                    : QStringLiteral("The folder cannot be made");
            if (failure.isEmpty()) {
                dialog->accept();
            } else if (problemLabel) {
                problemLabel->setText(QStringLiteral("Not saved: ") + failure);
                problemLabel->show();
            }
        });
        actions->addWidget(save);
    }
    actions->addStretch(1);
    QPushButton* close = button(QStringLiteral("Close"), "share-close", dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(close);
    layout->addLayout(actions);

    // Returns at once, unlike exec(), so no nested event loop runs here; the coroutine waits below
    // instead.
    dialog->open();
    DialogEnd end{dialog};
    const int result = co_await end;
    co_return result == QDialog::Accepted ? ShareStatus::success : ShareStatus::dismissed;
}

}  // namespace nimbara
