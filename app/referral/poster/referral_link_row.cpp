/*
 * Shows a referral link in a framed box under a title and a description, with one button to copy
 * it and one to share it. The constructor builds the whole row and falls back to catalogue texts
 * and to the site link for what the caller left empty. The link is drawn by a small widget of its
 * own, since it must break at any character and stop after two lines. The buttons hand the stored
 * code and link to the share actions when clicked.
 */
#include "app/referral/poster/referral_link_row.h"

#include "app/catalogue/app_localizations.h"
#include "app/referral/links/referral_links.h"
#include "app/referral/poster/referral_share_actions.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {


double rowScaled(double x) { return ResponsiveMetrics::scaled(x); }

// A link on at most two lines, broken anywhere, the second cut with an ellipsis;
// always left to right.
class LinkText final : public QWidget {
public:
    // The font is set on the widget itself, so that fontMetrics() in the size functions measures
    // the same font that paintEvent draws with.
    LinkText(QString text, QFont font, QColor colour, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), colour_(colour) {
        setFont(font);
        setLayoutDirection(Qt::LeftToRight);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Needed together with hasHeightForWidth(): a layout looks at the policy to learn that the
        // height depends on the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The full link, so assistive tools get it even when the drawn text is cut.
        setAccessibleName(text_);
    }
    bool hasHeightForWidth() const override { return true; }
    // One or two line heights, from the same line breaking that paintEvent uses. With a spacing of
    // 18 the height is 18 for a link that fits and 36 for a longer one.
    int heightForWidth(int width) const override { return qCeil(lines(width).size() * fontMetrics().lineSpacing()); }
    // Half the one-line width, as the text may take two lines: a link 400 wide asks for 200.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_) / 2, fontMetrics().lineSpacing() * 2}; }
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()}; }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.setPen(colour_);
        painter.setFont(font());
        const QStringList shown = lines(width());
        const int step = fontMetrics().lineSpacing();
        for (int i = 0; i < shown.size(); ++i)
            // A link reads left to right whatever the page's direction.
            painter.drawText(QRect(0, i * step, width(), step), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextForceLeftToRight,
                             shown[i]);
    }

private:
    // Returns the text of each line to draw, at most two, as plain strings. It keeps no state, so
    // height and drawing agree for the same width.
    QStringList lines(int width) const {
        QTextLayout layout(text_, font());
        QTextOption option;
        // A link has few places where words end, so wrapping at words could leave a long part
        // sticking out.
        option.setWrapMode(QTextOption::WrapAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of zero or less, possible before the first layout, is raised to 1.
            line.setLineWidth(std::max(1, width));
            if (out.size() == 1) {  // the second line takes the rest, cut
                // Takes everything from the second line's start, not just that line, so elidedText
                // can see that something is left over. If about 30 characters fit, a link of 50
                // shows its last 20 whole, and one of 80 has its last 50 shortened to 30 with the
                // ellipsis.
                out << fontMetrics().elidedText(text_.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            out << text_.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return out;
    }

    QString text_;
    QColor colour_;
};

// The glyph is a child widget laid over the button, not the button's own icon, so its colour can
// be set directly. The tooltip doubles as the accessible name, because the button has no text.
QToolButton* iconButton(const IconGlyph& glyph, const QString& name, const QString& tip, const QColor& colour,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    const int side = qRound(rowScaled(28));
    button->setFixedSize(side, side);
    auto* icon = new IconView(glyph, rowScaled(18), button);
    icon->setColor(colour);
    // Without this the icon, which covers the whole button, would take the clicks itself.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout manages the icon, so its place is set by hand; this holds because the button's
    // size is fixed.
    icon->setGeometry(0, 0, side, side);
    return button;
}

QLabel* caption(const QString& text, double size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Otherwise QLabel guesses the format, and a title or description that looks like markup would
    // be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(qRound(ResponsiveMetrics::fontSize(size)));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

QColor ReferralLinkRow::ink(const AppTheme& theme) {
    // The darkness of the surface picks the shade: a light teal on dark surfaces, a deep one on
    // light surfaces, so the text stands out on both.
    return theme.surface.lightnessF() < 0.5 ? QColor(0x5E, 0xC4, 0xB6) : QColor(0x07, 0x5A, 0x4C);
}

// The fallback link is built from the member code_, because the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so code_ must stay declared
// before link_.
ReferralLinkRow::ReferralLinkRow(const AppLocalizations& texts, QString code, QString link, QString title,
                                 QString description, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), link_(link.isEmpty() ? buildReferralLink(code_) : std::move(link)) {
    setObjectName(QStringLiteral("referral-link-row"));
    const AppTheme& theme = AppTheme::of(parent);
    const QColor teal = ink(theme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = caption(title.isEmpty() ? texts.yourReferralLink() : title, 14,
                            AppTheme::withOpacity(theme.onSurface, 0.7), this);
    heading->setObjectName(QStringLiteral("referral-link-title"));
    column->addWidget(heading);
    column->addSpacing(qRound(rowScaled(4)));
    auto* about = caption(description.isEmpty() ? texts.officialLinkDescription() : description, 12,
                          AppTheme::withOpacity(theme.onSurface, 0.55), this);
    about->setObjectName(QStringLiteral("referral-link-description"));
    column->addWidget(about);
    column->addSpacing(qRound(rowScaled(12)));

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("referral-link-box"));
    // The id selector confines the style to the frame; a bare rule would be inherited by the
    // widgets inside it. The colours are written with their alpha, without which the border at a
    // tenth of its opacity would turn solid. The first arg() call fills %1 and %2 together, the
    // second %3.
    box->setStyleSheet(QStringLiteral("#referral-link-box { background: %1; border: 1px solid %2; border-radius: %3px; }")
                           .arg(theme.surface.name(QColor::HexArgb),
                                AppTheme::withOpacity(theme.onSurface, 0.1).name(QColor::HexArgb))
                           .arg(qRound(rowScaled(12))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(qRound(rowScaled(14)), qRound(rowScaled(12)), qRound(rowScaled(10)), qRound(rowScaled(12)));
    row->setSpacing(0);
    auto* linkIcon = new IconView(AppIcons::linkIcon, rowScaled(16), box);
    linkIcon->setColor(teal);
    row->addWidget(linkIcon, 0, Qt::AlignVCenter);
    row->addSpacing(qRound(rowScaled(10)));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(qRound(ResponsiveMetrics::fontSize(13)));
    mono.setWeight(QFont::DemiBold);
    auto* shown = new LinkText(link_, mono, teal, box);
    shown->setObjectName(QStringLiteral("referral-link-text"));
    // The only item with a stretch, so the link takes the width that the icons and the spacing
    // leave.
    row->addWidget(shown, 1, Qt::AlignVCenter);
    row->addSpacing(qRound(rowScaled(8)));
    QPointer<ReferralLinkRow> self(this);
    auto* copy = iconButton(AppIcons::copyIcon, QStringLiteral("referral-link-copy"), texts.copyButton(), teal, box);
    // The row is the context object, so the connection ends with it. The link is read from the
    // member at the click, since the constructor's parameter is gone by then.
    connect(copy, &QToolButton::clicked, this, [self] {
        if (self) copyReferralLink(self, self->link_);
    });
    row->addWidget(copy, 0, Qt::AlignVCenter);
    row->addSpacing(qRound(rowScaled(12)));
    auto* share = iconButton(AppIcons::shareIcon, QStringLiteral("referral-link-share"), texts.shareButton(), teal, box);
    connect(share, &QToolButton::clicked, this, [self] {
        if (self) shareReferralText(self, self->code_, self->link_);
    });
    row->addWidget(share, 0, Qt::AlignVCenter);
    column->addWidget(box);
}

}  // namespace nimbara
