/*
 * A wrapping label for dialog text that takes its font and colour from the theme, at construction
 * and again on each restyle event.
 */
#include "app/shell/ui/dialogs/dialog_text.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"

namespace nimbara {

DialogText::DialogText(const QString& text, QWidget* parent) : TextLabel(text, parent) {
    setWordWrap(true);
    // Relative to the font size, so restyle() need not set it again: 14 px text gets 21 px lines.
    setLineHeight(1.5);
    restyle();
}

bool DialogText::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return TextLabel::event(e);
}

void DialogText::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    setFont(theme.font(AppTheme::TextStyle::bodyMedium, ResponsiveMetrics::fontSize(14)));
    setColor(theme.onSurface);
}

}  // namespace nimbara
