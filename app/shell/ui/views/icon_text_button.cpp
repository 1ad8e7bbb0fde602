/*
 * Paints a push button in separate passes so that icon and text stay together as a centred pair in
 * either layout direction. The style draws the empty panel, the icon is drawn as a pixmap, and the
 * style then draws the text in a box computed here. Both boxes are laid out left to right and
 * mirrored inside the contents rectangle just before drawing. The focus ring comes last, over
 * everything.
 */
#include "app/shell/ui/views/icon_text_button.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace nimbara {

namespace {
// As QPushButton::sizeHint counts it.
constexpr int kIconSpacing = 4;
}  // namespace

IconTextButton::IconTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void IconTextButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With only an icon or only a text there is no pair to keep together, so the style draws the
    // whole button.
    if (option.icon.isNull() || option.text.isEmpty()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        paintFocusRing(painter);
        return;
    }
    QStyleOptionButton panel = option;
    panel.text.clear();
    panel.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, panel);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize iconSize = option.iconSize.boundedTo(contents.size());
    // Never negative, even when the icon fills the contents; the text is then elided to no room at
    // all.
    const int textRoom = qMax(0, contents.width() - iconSize.width() - kIconSpacing);
    const QString text = option.fontMetrics.elidedText(option.text, Qt::ElideRight, textRoom, Qt::TextShowMnemonic);
    const int textWidth = qMin(textRoom, option.fontMetrics.horizontalAdvance(text));
    // Laid out left to right, then mirrored in a right-to-left layout.
    const int left = contents.x() + (contents.width() - iconSize.width() - kIconSpacing - textWidth) / 2;
    const QRect iconRect(left, contents.y() + (contents.height() - iconSize.height()) / 2, iconSize.width(),
                         iconSize.height());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1.
    const QRect textRect(iconRect.right() + 1 + kIconSpacing, contents.y(), textWidth, contents.height());

    const QIcon::Mode mode = !(option.state & QStyle::State_Enabled) ? QIcon::Disabled
                             : (option.state & QStyle::State_HasFocus) ? QIcon::Active
                                                                       : QIcon::Normal;
    const QIcon::State state = (option.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
    // In the example above, a right-to-left layout moves the icon from 30..45 to 74..89.
    painter.drawPixmap(QStyle::visualRect(option.direction, contents, iconRect),
                       option.icon.pixmap(iconSize, devicePixelRatio(), mode, state));

    // The style draws the text alone, centred in its own box: its colour and font as
    // the style sheet gives them, and no side left for a painter to mirror.
    QStyleOptionButton label = option;
    // Without this the style would draw the icon a second time, inside the text's box.
    label.icon = QIcon();
    label.text = text;
    label.rect = QStyle::visualRect(option.direction, contents, textRect);
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
    paintFocusRing(painter);
}

void IconTextButton::paintFocusRing(QPainter& painter) {
    if (FocusRing::shown(this)) FocusRing::paint(painter, QRectF(rect()), 8, AppTheme::of(this));
}

void IconTextButton::keyPressEvent(QKeyEvent* event) {
    if (!FocusRing::pressOnEnter(this, event)) QPushButton::keyPressEvent(event);
}


}  // namespace nimbara
