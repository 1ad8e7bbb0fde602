/*
 * Builds a card from a header row, a thin divider and a body whose own layout gives each child its
 * preferred width and centres it. The constructor sets up the widget tree once; restyle() then
 * fills in what depends on the theme and the scale, and runs again on each restyle event. Painting
 * draws the box behind the child widgets and looks the theme up afresh.
 */
#include "app/shell/ui/views/section_card.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

QMargins rounded(const QMarginsF& m) {
    return QMargins(qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom()));
}

// Children in a column, each centred at the width it would like (up to the column's
// width), or across the whole width when it expands. Wrapping text is offered its
// unwrapped width first, so a short text stays on one line.
class CentredColumn : public QLayout {
public:
    explicit CentredColumn(QWidget* parent = nullptr) : QLayout(parent) {}
    // The layout owns its items, not the widgets they wrap; those belong to the parent widget.
    ~CentredColumn() override { qDeleteAll(items_); }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // value() gives null past the end, which is how Qt's layout code learns that there are no more
    // items.
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

    // Must agree with setGeometry(): both take widths from widthFor() and heights from heightAt()
    // and skip empty items such as hidden widgets, so the height promised here is the height used
    // there.
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        const int inner = std::max(0, width - m.left() - m.right());
        int h = m.top() + m.bottom();
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) h += heightAt(item, widthFor(item, inner));
        return h;
    }
    // The widest preferred child plus the margins, and the height at that width. Children of 120
    // and 200 with side margins of 16 give a width of 232.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        int w = 0;
        for (QLayoutItem* item : items_) w = std::max(w, preferredWidth(item));
        w += m.left() + m.right();
        return QSize(w, heightForWidth(w));
    }
    // Asks for no more than the margins, so the column can become narrower than its children would
    // like; widthFor() then caps them at what is left.
    QSize minimumSize() const override {
        const QMargins m = contentsMargins();
        return QSize(m.left() + m.right(), m.top() + m.bottom());
    }

    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        const QRect inner = r.marginsRemoved(contentsMargins());
        int y = inner.y();
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            const int w = widthFor(item, inner.width());
            const int h = heightAt(item, w);
            // The halving rounds down, so an odd spare pixel goes to the right: a child 101 wide
            // in 200 starts 49 from the left and leaves 50.
            item->setGeometry(QRect(inner.x() + (inner.width() - w) / 2, y, w, h));
            y += h;
        }
    }

private:
    static int preferredWidth(QLayoutItem* item) {
        if (auto* label = qobject_cast<QLabel*>(item->widget()); label && label->wordWrap()) {
            const QMargins m = label->contentsMargins();
            // A TextLabel with a line height holds markup; measure the text it shows.
            const auto* plain = qobject_cast<TextLabel*>(label);
            // No word-wrap flag is passed, so only the text's own line breaks split it and the
            // result is the width of its longest line.
            const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs,
                                                                 plain ? plain->plainText() : label->text());
            return text.width() + m.left() + m.right() + 2 * label->margin() + 1;
        }
        return item->sizeHint().width();
    }
    static int widthFor(QLayoutItem* item, int available) {
        if (item->expandingDirections() & Qt::Horizontal) return available;
        // The lower bound is itself capped at the available width, because std::clamp needs its
        // low bound not to exceed the high one. With 100 available, a child with a minimum of 150
        // gets 100, and one that prefers 60 gets 60.
        return std::clamp(preferredWidth(item), std::min(item->minimumSize().width(), available), available);
    }
    static int heightAt(QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    QList<QLayoutItem*> items_;
};

}  // namespace

SectionCard::SectionCard(const QString& title, const QList<QWidget*>& children, std::optional<IconGlyph> icon,
                         QWidget* parent)
    : QWidget(parent), header_(new QWidget), title_(new TextLabel(title)), divider_(new QWidget) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(0);
    if (icon) {
        icon_ = new IconView(*icon);
        headerRow->addWidget(icon_, 0, Qt::AlignVCenter);
        // Holds index 1, right after the icon; restyle() finds the spacer there and gives it its
        // scaled width.
        headerRow->addSpacing(0);
    }
    title_->setWordWrap(true);
    headerRow->addWidget(title_, 1, Qt::AlignVCenter);
    column->addWidget(header_);

    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    column->addWidget(divider_);

    // Without a title or an icon the card is its body alone.
    const bool headed = !title.isEmpty() || icon;
    // Hidden rather than left out, so restyle() can reach the header and divider without checking
    // for them.
    header_->setVisible(headed);
    divider_->setVisible(headed);

    auto* body = new QWidget;
    body_ = new CentredColumn(body);
    for (QWidget* child : children) body_->addWidget(child);
    QSizePolicy bodyPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bodyPolicy.setHeightForWidth(true);
    body->setSizePolicy(bodyPolicy);
    column->addWidget(body);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes last, as it uses the header's layout, the icon and body_.
    restyle();
}

bool SectionCard::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void SectionCard::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    header_->layout()->setContentsMargins(rounded(RM::paddingOnly({.left = 16, .top = 16, .right = 16, .bottom = 12})));
    if (icon_) {
        icon_->setIconSize(RM::iconSize(18));
        icon_->setColor(theme.primary);
        if (auto* gap = header_->layout()->itemAt(1)->spacerItem())
            gap->changeSize(qRound(RM::scaled(8)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // changeSize() does not tell the layout about the new gap; without this the cached sizes
        // would stay in use.
        header_->layout()->invalidate();
    }
    title_->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(16), 600));
    title_->setColor(theme.primary);
    QPalette dp = divider_->palette();
    dp.setColor(QPalette::Window, AppTheme::withOpacity(theme.outline, 0.10));
    divider_->setPalette(dp);
    body_->setContentsMargins(rounded(RM::allPadding(16)));
    update();
}

void SectionCard::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    BoxPainter::box(p, QRectF(rect()), RM::scaled(16), theme.surface, AppTheme::withOpacity(theme.outline, 0.10));
}

}  // namespace nimbara
