#pragma once

#include "platform/seams/share_sheet.h"

namespace nimbara {

// Desktop Linux has no system share sheet: a small dialog with the text and a copy
// button, over the anchor's window. Here in the host, so that the seams need no widgets.
class DialogShareSheet final : public ShareSheet {
public:
    QCoro::Task<> share(const QString& text, const QString& subject, QWidget* anchor) override;
};

}  // namespace nimbara
