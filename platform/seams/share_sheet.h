#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <vector>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// How a share ended: sent on (or handed to the user to send), closed by the user
// without sharing, or no way to share here.
enum class ShareStatus { success, dismissed, unavailable };

// A file handed to the share sheet: its bytes, MIME type and file name.
struct SharedFile {
    QByteArray bytes;
    QString mimeType;
    QString name;
};

// Shares a text (a referral link, a message), or files with a text. The host
// registers the one it shows (a dialog: desktop Linux has no system share sheet);
// there is no default, since showing one needs widgets, which the seams do not
// load. `anchor` is the rectangle, in `window`'s coordinates, the sheet points at.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<ShareStatus> share(QString text, QString subject, QRect anchor, QWidget* window) = 0;
    virtual QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile> files, QString text, QRect anchor,
                                                QWidget* window) = 0;
};

}  // namespace nimbara
