#pragma once

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// Shares a text (a referral link, a message). Desktop Linux has no system share sheet:
// the default shows a small in-app dialog with the text and a copy button.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<> share(const QString& text, const QString& subject, QWidget* anchor) = 0;
    static std::shared_ptr<ShareSheet> createDefault();
};

}  // namespace nimbara
