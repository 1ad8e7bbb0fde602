#include "app/notices/bell/notice_popup.h"

#include "app/catalogue/app_localizations.h"
#include "app/notices/common/notice_when_text.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kMegaphoneIcon{IconStyle::solid, 0xF0A1};
constexpr IconGlyph kCloseIcon{IconStyle::solid, 0xF00D};
const QColor kBarrierColor{0, 0, 0, 0x8A};

enum class ButtonKind { text, filled, icon };

// The popup's buttons: a text button, a filled button and the close icon.
class PopupButton : public QAbstractButton {
public:
    PopupButton(ButtonKind kind, const QString& label, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);  // repainted as the pointer comes and goes
    }
    QSize sizeHint() const override {
        if (kind_ == ButtonKind::icon) return {36, 36};
        const QFontMetrics fm(labelFont());
        return {fm.horizontalAdvance(text()) + (kind_ == ButtonKind::filled ? 40 : 24), 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (kind_ == ButtonKind::icon) {
            if (underMouse() || isDown()) {
                p.setPen(Qt::NoPen);
                p.setBrush(AppTheme::withOpacity(theme.onSurface, isDown() ? 0.12 : 0.06));
                p.drawEllipse(box);
            }
            kCloseIcon.paint(p, box, 18, theme.onSurfaceVariant);
            return;
        }
        QColor fg = theme.primary;
        if (kind_ == ButtonKind::filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? theme.primary.darker(110) : theme.primary);
            p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            fg = theme.onPrimary;
        } else if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withOpacity(theme.primary, isDown() ? 0.12 : 0.06));
            p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        p.setFont(labelFont());
        p.setPen(fg);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont labelFont() const { return AppTheme::of(this).font(AppTheme::TextStyle::labelLarge, RM::fontSize(14), 600); }
    ButtonKind kind_;
};

QWidget* line(QWidget* parent, const AppTheme& theme) {
    auto* divider = new QWidget(parent);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, AppTheme::withOpacity(theme.outline, 0.35));
    divider->setPalette(palette);
    return divider;
}

QWidget* noticeEntry(const Notice& notice, const AppTheme& theme, const AppLocalizations* catalogue,
                     QWidget* parent) {
    auto* entry = new QWidget(parent);
    entry->setObjectName(QStringLiteral("notice-popup-item-") + notice.id);
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(6);
    auto* title = new TextLabel(notice.title, entry);
    title->setObjectName(QStringLiteral("notice-popup-item-title"));
    title->setWordWrap(true);
    title->setFont(theme.font(AppTheme::TextStyle::titleSmall, RM::fontSize(15), 800));
    title->setColor(theme.onSurface);
    auto* content = new TextLabel(notice.content, entry);
    content->setObjectName(QStringLiteral("notice-popup-item-content"));
    content->setWordWrap(true);
    content->setLineHeight(1.45);
    content->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    content->setColor(theme.onSurface);
    auto* when = new TextLabel(noticeWhenText(notice.createdAt, catalogue), entry);
    when->setObjectName(QStringLiteral("notice-popup-item-time"));
    when->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    when->setColor(AppTheme::withOpacity(theme.onSurfaceVariant, 0.75));
    column->addWidget(title);
    column->addWidget(content);
    column->addWidget(when);
    return entry;
}

}  // namespace

class NoticePopup::Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("notice-popup-card"));
    }
    QScrollArea* list = nullptr;
    QWidget* listContent = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 20, 20);
        p.fillPath(card, theme.surface);
        p.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.18), 1));
        p.drawPath(card);
    }
};

NoticePopup* NoticePopup::present(QWidget* context, std::vector<Notice> notices, int moreCount,
                                  std::function<void()> onViewAll) {
    if (!context) return nullptr;
    auto* popup = new NoticePopup(context->window(), notices, moreCount, std::move(onViewAll));
    popup->show();
    popup->raise();
    popup->setFocus();
    return popup;
}

NoticePopup* NoticePopup::visiblePopup(const QWidget* context) {
    if (!context) return nullptr;
    for (auto* popup : context->window()->findChildren<NoticePopup*>(Qt::FindDirectChildrenOnly))
        if (!popup->isClosed()) return popup;
    return nullptr;
}

NoticePopup::NoticePopup(QWidget* window, const std::vector<Notice>& notices, int moreCount,
                         std::function<void()> onViewAll)
    : BarrierOverlay(window, kBarrierColor), onViewAll_(std::move(onViewAll)) {
    setObjectName(QStringLiteral("notice-popup-dialog"));
    setFocusPolicy(Qt::StrongFocus);
    const auto c = AppLocalizations::of(window);
    const AppTheme& theme = AppTheme::of(window);
    card_ = new Card(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(20, 14, 14, 16);
    column->setSpacing(8);

    // Header: megaphone, title, close icon.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* megaphone = new IconView(kMegaphoneIcon, 20, card_);
    megaphone->setColor(theme.primary);
    auto* title = new TextLabel(c ? c->noticeTitle() : QStringLiteral("Notice"), card_);
    title->setObjectName(QStringLiteral("notice-popup-title"));
    title->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(18), QFont::Bold));
    title->setColor(theme.onSurface);
    closeIcon_ = new PopupButton(ButtonKind::icon, c ? c->closeButton() : QStringLiteral("Close"), card_);
    closeIcon_->setObjectName(QStringLiteral("notice-popup-close-icon"));
    closeIcon_->setToolTip(c ? c->closeButton() : QStringLiteral("Close"));
    closeIcon_->setFixedSize(36, 36);
    header->addWidget(megaphone);
    header->addWidget(title, 1);
    header->addWidget(closeIcon_);
    column->addLayout(header);
    column->addWidget(line(card_, theme));

    // The notices, divided by thin lines.
    card_->list = new QScrollArea(card_);
    card_->list->setObjectName(QStringLiteral("notice-popup-list"));
    card_->list->setFrameShape(QFrame::NoFrame);
    card_->list->setWidgetResizable(true);
    card_->list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card_->list->viewport()->setAutoFillBackground(false);
    card_->list->setStyleSheet(QStringLiteral(
        "#notice-popup-list, #notice-popup-list > QWidget, #notice-popup-list > QWidget > QWidget "
        "{ background: transparent; }"));
    card_->listContent = new QWidget;
    card_->listContent->setAutoFillBackground(false);
    auto* entries = new QVBoxLayout(card_->listContent);
    entries->setContentsMargins(0, 0, 6, 0);
    entries->setSpacing(0);
    for (std::size_t i = 0; i < notices.size(); ++i) {
        if (i > 0) entries->addWidget(line(card_->listContent, theme));
        entries->addWidget(noticeEntry(notices[i], theme, c.get(), card_->listContent));
    }
    card_->list->setWidget(card_->listContent);
    column->addWidget(card_->list, 1);

    if (moreCount > 0) {
        auto* more = new TextLabel(c ? c->moreUnreadNotices(moreCount)
                                     : QString::number(moreCount) + QStringLiteral(" more unread in your inbox"),
                                   card_);
        more->setObjectName(QStringLiteral("notice-popup-more-unread"));
        more->setWordWrap(true);
        more->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13), 600));
        more->setColor(theme.primary);
        column->addWidget(more);
    }

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 6, 6, 0);
    actions->setSpacing(8);
    actions->addStretch(1);
    viewAll_ = new PopupButton(ButtonKind::text, c ? c->viewAllNotices() : QStringLiteral("View all"), card_);
    viewAll_->setObjectName(QStringLiteral("notice-popup-view-all"));
    close_ = new PopupButton(ButtonKind::filled, c ? c->closeButton() : QStringLiteral("Close"), card_);
    close_->setObjectName(QStringLiteral("notice-popup-close-button"));
    actions->addWidget(viewAll_);
    actions->addWidget(close_);
    column->addLayout(actions);

    QPointer<NoticePopup> self(this);
    connect(closeIcon_, &QAbstractButton::clicked, this, [self] {
        if (self) self->dismiss();
    });
    connect(close_, &QAbstractButton::clicked, this, [self] {
        if (self) self->dismiss();
    });
    connect(viewAll_, &QAbstractButton::clicked, this, [self] {
        if (self) self->viewAll();
    });

    setCardShadow({.blurRadius = 32, .offset = QPointF(0, 10), .color = QColor(0, 0, 0, 90), .cornerRadius = 20});
    followWindow();
}

QWidget* NoticePopup::card() const { return card_; }

NoticePopup::~NoticePopup() {
    // Gone with its window: whoever waits for it goes on.
    if (outcome_->done) return;
    outcome_->done = true;
    if (const std::coroutine_handle<> waiter = std::exchange(outcome_->waiter, {})) waiter.resume();
}

void NoticePopup::dismiss() { finish({}); }

void NoticePopup::viewAll() {
    ViewHaptics::playButton();
    finish(onViewAll_);
}

QCoro::Task<> NoticePopup::closed() const {
    const std::shared_ptr<Outcome> outcome = outcome_;
    if (outcome->done) co_return;
    Awaiter awaiter{outcome};
    co_await awaiter;
}

void NoticePopup::finish(const std::function<void()>& then) {
    if (outcome_->done) return;
    outcome_->done = true;
    if (QWidget* window = parentWidget()) window->removeEventFilter(this);
    hide();
    deleteLater();
    // Closed first, then the action.
    const std::function<void()> action = then;
    const std::shared_ptr<Outcome> outcome = outcome_;
    if (action) action();
    if (const std::coroutine_handle<> waiter = std::exchange(outcome->waiter, {})) waiter.resume();
}

void NoticePopup::relayout() {
    QWidget* window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const int maxHeight = std::max(0, std::min(static_cast<int>(height() * kMaxHeightFactor), height() - 2 * kInset));
    const int cardWidth = std::max(0, std::min(kMaxCardWidth, width() - 2 * kInset));
    card_->setFixedWidth(cardWidth);
    QLayout* layout = card_->layout();
    const QMargins margins = layout->contentsMargins();
    const int listWidth = std::max(0, cardWidth - margins.left() - margins.right() - 6);
    QLayout* entries = card_->listContent->layout();
    const int listNatural = entries->hasHeightForWidth() ? entries->totalHeightForWidth(listWidth)
                                                         : entries->totalSizeHint().height();
    card_->list->setFixedHeight(std::max(0, listNatural));
    layout->activate();
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(cardWidth)
                                                    : layout->totalSizeHint().height();
    if (natural > maxHeight) card_->list->setFixedHeight(std::max(40, listNatural - (natural - maxHeight)));
    card_->setFixedHeight(std::min(natural, maxHeight));
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

}  // namespace nimbara
