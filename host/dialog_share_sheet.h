#pragma once

#include "platform/seams/share_sheet.h"

namespace nimbara {

// Desktop Linux has no system share sheet: a small dialog with the text and a copy
// button, over the anchor's window. Here in the host, so that the seams need no widgets.
class DialogShareSheet final : public ShareSheet {
public:
    QCoro::Task<ShareStatus> share(QString text, QString subject, QRect anchor, QWidget* window) override;
    // Not offered yet: files cannot be handed on from this dialog.
    QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile> files, QString text, QRect anchor,
                                        QWidget* window) override;
};

}  // namespace nimbara
