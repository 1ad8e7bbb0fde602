#pragma once

#include "platform/seams/share_sheet.h"

#include <QString>

namespace nimbara {

// Desktop Linux has no system share sheet: a small dialog of ours over the anchor's
// window. It shows the text (and a file's name, with a preview for an image) and
// offers what can be done with it here: copy the text or its link, open the link in
// the browser or send it by mail (through the URL launcher), save the file. A share
// is a success once the user copied, mailed or saved it (opening the link oneself
// shares nothing and leaves the dialog open), dismissed when the dialog closed
// without one, unavailable when no dialog can be shown. Here in the host, so that the
// seams need no widgets.
class DialogShareSheet final : public ShareSheet {
public:
    // Where files are saved: images in `pictures`, other files in `downloads`
    // (the user's folders by default).
    DialogShareSheet();
    DialogShareSheet(QString pictures, QString downloads);

    QCoro::Task<ShareStatus> share(QString text, QString subject, QRect anchor, QWidget* window) override;
    QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile> files, QString text, QRect anchor,
                                        QWidget* window) override;

    // The first http(s) link in `text`, or an empty text.
    static QString firstLink(const QString& text);
    // `name` as a file name for the folder: its last part, letters, digits, '-', '_'
    // and '.' only; never empty.
    static QString safeName(const QString& name);

private:
    QCoro::Task<ShareStatus> show(std::vector<SharedFile> files, QString text, QString subject, QWidget* window);

    QString pictures_;
    QString downloads_;
};

}  // namespace nimbara
