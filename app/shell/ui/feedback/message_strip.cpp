/*
 * Builds a coloured strip with an icon, a message of at most two lines and an optional button,
 * laid over the bottom of its parent window. The constructor fixes the look from the message kind
 * and the window's theme, while place() computes the geometry from the window's size at the time
 * of the call. Measuring, painting and shownLines() all go through layoutLines(), so for a given
 * width the height asked for and the lines drawn agree.
 */
#include "app/shell/ui/feedback/message_strip.h"

#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>

namespace nimbara {

namespace {

struct KindLook {
    QColor background;
    QColor foreground;
    IconGlyph icon;
};

// Success and warning keep fixed colours whatever the theme; error and info follow it.
KindLook lookOf(ZizMessengerType kind, const AppTheme& theme) {
    switch (kind) {
    case ZizMessengerType::success: return {QColor(0x4C, 0xAF, 0x50), Qt::white, AppIcons::successIcon};
    case ZizMessengerType::error: return {theme.error, theme.onError, AppIcons::errorIcon};
    case ZizMessengerType::warning: return {QColor(0xFF, 0x98, 0x00), Qt::white, AppIcons::warningIcon};
    case ZizMessengerType::info: return {theme.primary, theme.onPrimary, AppIcons::infoIcon};
    }
    // Reached only by a value outside the four kinds, which then looks like info.
    return {theme.primary, theme.onPrimary, AppIcons::infoIcon};
}

class IconView : public QWidget {
public:
    IconView(IconGlyph glyph, QColor color, QWidget* parent) : QWidget(parent), glyph_(glyph), color_(color) {
        const int side = qRound(ResponsiveMetrics::iconSize(20));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        glyph_.paint(p, QRectF(rect()), height(), color_, layoutDirection());
    }

private:
    IconGlyph glyph_;
    QColor color_;
};

QFont messageFont(const QFont& base) {
    QFont f = base;
    // setPixelSize() needs a size above 0, hence the floor of 1.
    f.setPixelSize(qMax(1, qRound(ResponsiveMetrics::bodyFontSize())));
    f.setWeight(QFont::Medium);
    return f;
}

}  // namespace

// The message text: wraps to at most two lines and cuts the rest with an ellipsis,
// however long the text.
class MessageStrip::TextView : public QWidget {
public:
    TextView(QString text, QColor color, QWidget* parent) : QWidget(parent), text_(std::move(text)), color_(color) {
        setFont(messageFont(font()));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Without this flag the layout would not ask heightForWidth(), and wrapped text would get
        // the height of the size hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QStringList lines(double width) const { return layoutLines(text_, font(), width, kMaxLines); }

    bool hasHeightForWidth() const override { return true; }
    // An empty message still takes the height of one line. Two lines at a spacing of 19.2 give
    // 38.4, rounded up to 39 so that the text fits.
    int heightForWidth(int width) const override {
        const auto count = qMax<qsizetype>(1, lines(width).size());
        return qCeil(QFontMetricsF(font()).lineSpacing() * static_cast<double>(count));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(color_);
        const QFontMetricsF metrics(font());
        const QStringList shown = lines(width());
        // y is a baseline, as drawText() expects, with the block centred: a height of 60 and two
        // lines of 20 leave 10 above, and the ascent is added to that.
        double y = (height() - metrics.lineSpacing() * static_cast<double>(shown.size())) / 2 + metrics.ascent();
        for (const QString& line : shown) {
            p.drawText(QPointF(0, y), line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString text_;
    QColor color_;
};

MessageStrip::MessageStrip(ZizMessengerType kind, const QString& message, std::optional<MessageAction> action,
                           QWidget* window)
    : QFrame(window), kind_(kind), message_(message) {
    setObjectName(QStringLiteral("ziz-message"));
    const KindLook look = lookOf(kind, AppTheme::of(window));
    background_ = look.background;
    foreground_ = look.foreground;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(0);
    row->addWidget(new IconView(look.icon, foreground_, this), 0, Qt::AlignVCenter);
    row->addSpacing(qRound(ResponsiveMetrics::scaled(12)));
    text_ = new TextView(message, foreground_, this);
    // The stretch of 1 gives the text the width that the icon, the gaps and the button leave.
    row->addWidget(text_, 1);

    if (action) {
        row->addSpacing(qRound(ResponsiveMetrics::scaled(8)));
        // "&" would make a mnemonic of the next letter: show the label as it is.
        actionButton_ = new QPushButton(QString(action->label).replace(QLatin1Char('&'), QLatin1String("&&")), this);
        actionButton_->setObjectName(QStringLiteral("ziz-message-action"));
        actionButton_->setFlat(true);
        actionButton_->setCursor(Qt::PointingHandCursor);
        QFont f = actionButton_->font();
        f.setPixelSize(qMax(1, qRound(ResponsiveMetrics::captionFontSize())));
        f.setWeight(QFont::DemiBold);
        actionButton_->setFont(f);
        const QMarginsF pad = ResponsiveMetrics::symmetricPadding({.horizontal = 12, .vertical = 8});
        actionButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                                    "padding: %2px %3px; min-width: 0px; min-height: 0px; }")
                                         .arg(AppTheme::withOpacity(foreground_, 0.9).name(QColor::HexArgb))
                                         .arg(qRound(pad.top()))
                                         .arg(qRound(pad.left())));
        actionButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The callback is copied into the slot, since `action` is gone once the constructor
        // returns; an empty one is allowed and does nothing.
        connect(actionButton_, &QPushButton::clicked, this, [onPressed = action->onPressed] {
            if (onPressed) onPressed();
        });
        row->addWidget(actionButton_, 0, Qt::AlignVCenter);
    }

    // Elevation 6.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
}

// Wraps for the text's present width, so the answer matches the screen only after the strip was
// laid out.
QStringList MessageStrip::shownLines() const { return text_->lines(text_->width()); }

void MessageStrip::place() {
    QWidget* window = parentWidget();
    if (!window) return;
    const QMarginsF margins = ResponsiveMetrics::symmetricPadding({.horizontal = 16, .vertical = 8});
    // With margins of 16 at the sides and 8 below, a 400 by 800 window gives a strip 368 wide; one
    // 50 high starts at y 742.
    const int width = qMax(1, window->width() - qRound(margins.left() + margins.right()));
    layout()->activate();
    const int height = qMax(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : 0, sizeHint().height());
    setGeometry(qRound(margins.left()), window->height() - qRound(margins.bottom()) - height, width, height);
    raise();
}

QStringList MessageStrip::layoutLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0) return lines;
    QString flowing = text;
    // QTextLayout breaks at the line separator character, not at a newline. One character replaces
    // one, so positions in the text are unchanged.
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const double available = qMax(1.0, width);
    QTextLayout layout(flowing, font);
    QTextOption option;
    // A word longer than a line is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(available);
        const bool last = lines.size() == maxLines - 1;
        const bool more = line.textStart() + line.textLength() < flowing.size();
        if (last && more) {
            // The cut needs all the remaining text, not just this line, or elidedText() would find
            // nothing to shorten. With two lines allowed, "a\nb\nc" gives "a" and "b c": later
            // breaks become spaces, and the ellipsis appears only if the result is too wide.
            QString rest = flowing.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, available);
            break;
        }
        // A line's range can take in trailing spaces and its separator, which are not to be drawn.
        lines << flowing.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
        if (last) break;
    }
    layout.endLayout();
    return lines;
}

void MessageStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    const double radius = ResponsiveMetrics::radius(12);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace nimbara
