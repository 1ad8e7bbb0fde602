#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// Shares a text (a referral link, a message). The host registers the one it shows
// (a dialog: desktop Linux has no system share sheet); there is no default, since
// showing one needs widgets, which the seams do not load.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual QCoro::Task<> share(const QString& text, const QString& subject, QWidget* anchor) = 0;
};

}  // namespace nimbara
