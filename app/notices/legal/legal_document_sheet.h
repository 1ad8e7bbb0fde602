#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

// The user agreement or the privacy policy in the app's dialog: the text, trimmed
// and as plain text (markup and entities show as written), in a card that scrolls,
// and "Close". None or a blank text shows "Service unavailable".
class LegalDocumentSheet {
public:
    static QCoro::Task<> showPrivacyPolicy(QWidget* context, std::optional<QString> text);
    static QCoro::Task<> showUserAgreement(QWidget* context, std::optional<QString> text);
    static QCoro::Task<> show(QWidget* context, QString title, IconGlyph icon, std::optional<QString> text);
};

// The text trimmed, or the catalogue's "Service unavailable" when it is none or blank.
QString legalTextOrFallback(const QWidget* context, const std::optional<QString>& text);

}  // namespace nimbara
