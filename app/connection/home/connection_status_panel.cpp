/*
 * Stacks three labels and styles them from the theme that applies at the moment. Both new texts
 * and a palette or style change end in restyle(), so the fonts and colours are set in one place.
 * The state colour is stored because a theme change brings no new texts with it.
 */
#include "app/connection/home/connection_status_panel.h"

#include "app/shell/ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbara {

ConnectionStatusPanel::ConnectionStatusPanel(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), state_(new QLabel(this)), action_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QLabel* label : {title_, state_, action_}) {
        // Keeps text with angle brackets from being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    restyle();
}

void ConnectionStatusPanel::setTexts(const QString& title, const QString& state, const QString& action,
                                     const QColor& stateColour) {
    title_->setText(title);
    state_->setText(state);
    action_->setText(action);
    stateColour_ = stateColour;
    restyle();
}

QString ConnectionStatusPanel::stateText() const { return state_->text(); }
QString ConnectionStatusPanel::actionText() const { return action_->text(); }

bool ConnectionStatusPanel::event(QEvent* event) {
    // restyle() changes the labels' palettes, not the panel's own, so it does not set off this
    // branch again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
    return QWidget::event(event);
}

void ConnectionStatusPanel::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    title_->setFont(theme.font(AppTheme::TextStyle::titleSmall));
    state_->setFont(theme.font(AppTheme::TextStyle::headlineSmall, 0, QFont::Bold));
    action_->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    const auto colour = [](QLabel* label, const QColor& c) {
        // Starts from the label's own palette, so the other colour roles stay as they are.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c);
        label->setPalette(palette);
    };
    colour(title_, theme.onSurfaceVariant);
    // No valid colour, as before the first setTexts(), falls back to the theme's.
    colour(state_, stateColour_.isValid() ? stateColour_ : theme.onSurface);
    colour(action_, theme.onSurfaceVariant);
}

}  // namespace nimbara
