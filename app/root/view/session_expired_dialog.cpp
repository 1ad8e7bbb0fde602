/*
 * Builds a modal card over a window, lets the user pick one of up to three buttons, and runs the
 * caller's callbacks once the card is closed. present() creates the dialog as a child of the
 * window. The constructor assembles header, body and actions inside the card, and relayout() sizes
 * and centres that card. The button clicks and dismiss() all end in closeWith(), which uses
 * closed_ to let just the first of them through. A closed dialog stays a child of the window until
 * the event loop deletes it, so visibleDialog() has to test closed_ as well.
 */
#include "app/root/view/session_expired_dialog.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/text_label.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

constexpr IconGlyph kLockClockIcon{IconStyle::solid, 0xF023};

enum class ButtonKind { filled, outlined, text };

// The dialog's three buttons, each drawn in its own style.
class DialogButton : public QAbstractButton {
public:
    // The button kind fixes the height here, and paintEvent() later picks colours, font and corner
    // radius from the same kind. The label doubles as the accessible name, because the text is
    // painted by hand.
    DialogButton(ButtonKind kind, const QString& label, std::optional<IconGlyph> icon, QWidget* parent)
        : QAbstractButton(parent), kind_(kind), icon_(icon) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setFixedHeight(kind == ButtonKind::filled ? 52 : kind == ButtonKind::outlined ? 48 : 40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The width is only a starting value, since the size policy lets the layout stretch it.
    // height() already holds the fixed height set in the constructor.
    QSize sizeHint() const override { return {200, height()}; }

protected:
    // Draws the frame for the kind first, then the focus ring, then icon and text as one centred
    // group in the foreground colour chosen by the switch.
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen stroke is centred on its path, so without this half-pixel inset the outer half of
        // the outline would be cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fg;
        QFont font;
        switch (kind_) {
            case ButtonKind::filled:
                p.setPen(Qt::NoPen);
                p.setBrush(isDown() ? theme.primary.darker(110) : theme.primary);
                p.drawRoundedRect(box, 16, 16);
                fg = theme.onPrimary;
                font = theme.font(AppTheme::TextStyle::labelLarge, 16, 600);
                break;
            case ButtonKind::outlined:
                p.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.55), 1.2));
                p.setBrush(isDown() ? AppTheme::withOpacity(theme.primary, 0.08) : QColor(Qt::transparent));
                p.drawRoundedRect(box, 12, 12);
                fg = theme.primary;
                font = theme.font(AppTheme::TextStyle::labelLarge, 15, 500);
                break;
            case ButtonKind::text:
                fg = AppTheme::withOpacity(theme.onSurface, 0.70);
                font = theme.font(AppTheme::TextStyle::bodyMedium, 14, QFont::Normal);
                break;
        }
        if (FocusRing::shown(this)) FocusRing::paint(p, QRectF(rect()), kind_ == ButtonKind::filled ? 16 : 12, theme);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const double textWidth = fm.horizontalAdvance(text());
        const double iconWidth = icon_ ? 20 + 8 : 0;
        // Icon (20), gap (8) and text are centred together. With a box 291 wide and text 83 wide,
        // left is (291 - 83 - 28) / 2 = 90: the icon starts at 90 and the text at 118. Right to
        // left, the text starts at 90 and the icon at 181.
        const double left = (box.width() - textWidth - iconWidth) / 2;
        // The icon leads the text: on its right in a right-to-left layout.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double iconX = rtl ? left + textWidth + 8 : left;
        const double textX = rtl ? left : left + iconWidth;
        if (icon_) icon_->paint(p, QRectF(iconX, (height() - 20) / 2.0, 20, 20), 20, fg, layoutDirection());
        p.setPen(fg);
        // The extra pixel keeps a fractional text width from clipping the last glyph.
        p.drawText(QRectF(textX, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeading, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // When the focus ring helper has handled the key, the base class must not see it too.
        // Other keys, such as Space, keep their normal button behaviour.
        if (!FocusRing::pressOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
    }

private:
    ButtonKind kind_;
    std::optional<IconGlyph> icon_;
};

// The tinted note with the information icon.
class NoteBox : public QWidget {
public:
    // The icon sits at the top so that it stays beside the first line when the text wraps. The
    // label takes all remaining width.
    NoteBox(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        icon_ = new IconView(AppIcons::infoIcon, 16, this);
        label_ = new TextLabel(text, this);
        label_->setWordWrap(true);
        row->addWidget(icon_, 0, Qt::AlignTop);
        row->addWidget(label_, 1);
    }
    // The constructor sets neither colours nor the label font, so the owner has to call this after
    // creating the box.
    void restyle() {
        const AppTheme& theme = AppTheme::of(this);
        icon_->setColor(theme.onSurfaceVariant);
        label_->setColor(theme.onSurfaceVariant);
        label_->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(12)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.08 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    IconView* icon_;
    TextLabel* label_;
};

}  // namespace

// The card: a header washed in the error colour, the body and the actions.
class SessionExpiredDialog::Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("session-expired-card"));
    }
    // Set by the dialog once the header exists. paintEvent() reads its geometry to know how far
    // down the wash reaches, and while it is null no wash is drawn.
    QWidget* header = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 24, 24);
        p.fillPath(card, theme.isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a header at y 0
        // that is 160 high has bottom 159 and gives 160.
        const int headerHeight = header ? header->geometry().bottom() + 1 : 0;
        if (headerHeight > 0) {
            p.save();
            // The wash is a plain rectangle, so it is clipped to the card's path to keep the
            // rounded top corners. restore() drops the clip again.
            p.setClipPath(card);
            QLinearGradient wash(QPointF(0, 0), QPointF(width(), headerHeight));
            wash.setColorAt(0, AppTheme::withOpacity(theme.error, 0.15));
            wash.setColorAt(1, AppTheme::withOpacity(theme.error, 0.05));
            p.fillRect(QRectF(0, 0, width(), headerHeight), wash);
            p.restore();
        }
    }
};

// Each call creates a new dialog; visibleDialog() tells whether one is already open. The dialog
// deletes itself after closing, so a caller that keeps the pointer should hold it in a QPointer.
// Without a context nothing is shown and null is returned.
SessionExpiredDialog* SessionExpiredDialog::present(QWidget* context, Actions actions, bool hasCachedConfig) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    auto* dialog = new SessionExpiredDialog(window, std::move(actions), hasCachedConfig);
    dialog->show();
    dialog->raise();
    // Moves the keyboard focus off the content below, so that keys reach the dialog.
    dialog->setFocus();
    return dialog;
}

SessionExpiredDialog* SessionExpiredDialog::visibleDialog(const QWidget* context) {
    if (!context) return nullptr;
    for (auto* dialog : context->window()->findChildren<SessionExpiredDialog*>(Qt::FindDirectChildrenOnly))
        if (!dialog->closed_) return dialog;
    return nullptr;
}

SessionExpiredDialog::SessionExpiredDialog(QWidget* window, Actions actions, bool hasCachedConfig)
    : BarrierOverlay(window, kBarrierColor), actions_(std::move(actions)), hasCachedConfig_(hasCachedConfig) {
    setObjectName(QStringLiteral("session-expired-dialog"));
    setFocusPolicy(Qt::StrongFocus);
    // Where no catalogue is found, the English texts below are used instead.
    const auto c = AppLocalizations::of(window);
    card_ = new Card(this);
    auto* column = new QVBoxLayout(card_);
    // No margin at the top and sides lets the header's wash reach the card's edges. The sections
    // bring their own side margins.
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(card_);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 28, 24, 20);
    headerColumn->setSpacing(16);
    auto* circle = new QWidget(header);
    circle->setFixedSize(72, 72);
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    auto* lock = new IconView(kLockClockIcon, 36, circle);
    lock->setColor(AppTheme::of(window).error);
    circleLayout->addWidget(lock, 0, Qt::AlignCenter);
    circle->setAutoFillBackground(false);
    // The badge is a plain QWidget without a paintEvent() of its own, so the dialog's
    // eventFilter() draws its disc. The filter recognises it by the object name set below.
    circle->installEventFilter(this);
    circle->setObjectName(QStringLiteral("session-expired-badge"));
    auto* title = new TextLabel(c ? c->sessionExpiredTitle() : QStringLiteral("Session Expired"), header);
    title->setObjectName(QStringLiteral("session-expired-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::of(window).font(AppTheme::TextStyle::titleLarge, RM::fontSize(22), QFont::Bold));
    title->setColor(AppTheme::of(window).onSurface);
    headerColumn->addWidget(circle, 0, Qt::AlignHCenter);
    headerColumn->addWidget(title);
    column->addWidget(header);
    card_->header = header;

    // Body.
    auto* body = new QWidget(card_);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 16, 24, 16);
    bodyColumn->setSpacing(8);
    auto* message = new TextLabel(
        c ? c->sessionExpiredMessage() : QStringLiteral("Your session has expired. Please log in again to continue."), body);
    message->setObjectName(QStringLiteral("session-expired-message"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setLineHeight(1.5);
    message->setFont(AppTheme::of(window).font(AppTheme::TextStyle::bodyMedium, RM::fontSize(14)));
    message->setColor(AppTheme::of(window).onSurface);
    auto* note = new NoteBox(c ? c->sessionExpiredReason()
                               : QStringLiteral("For security reasons, sessions expire after a period of inactivity."),
                             body);
    note->restyle();
    bodyColumn->addWidget(message);
    bodyColumn->addWidget(note);
    column->addWidget(body);

    // Actions.
    auto* actionsBox = new QWidget(card_);
    auto* actionColumn = new QVBoxLayout(actionsBox);
    actionColumn->setContentsMargins(24, 4, 24, 0);
    actionColumn->setSpacing(0);
    loginAgain_ = new DialogButton(ButtonKind::filled, c ? c->loginAgain() : QStringLiteral("Login Again"),
                                   AppIcons::signInIcon, actionsBox);
    loginAgain_->setObjectName(QStringLiteral("session-expired-login"));
    actionColumn->addWidget(loginAgain_);
    // The presence of this callback decides whether the button exists, not hasCachedConfig_.
    // Without it cancel_ stays null, so users of cancel_ have to test it.
    if (actions_.signOutAndStay) {
        actionColumn->addSpacing(12);
        cancel_ = new DialogButton(ButtonKind::outlined, c ? c->cancelButton() : QStringLiteral("Cancel"), std::nullopt,
                                   actionsBox);
        cancel_->setObjectName(QStringLiteral("session-expired-cancel"));
        actionColumn->addWidget(cancel_);
    }
    actionColumn->addSpacing(8);
    skip_ = new DialogButton(ButtonKind::text, QStringLiteral("Skip"), std::nullopt, actionsBox);
    skip_->setObjectName(QStringLiteral("session-expired-skip"));
    actionColumn->addWidget(skip_);
    column->addWidget(actionsBox);

    QPointer<SessionExpiredDialog> self(this);
    connect(loginAgain_, &QAbstractButton::clicked, this, [self] {
        if (self) self->closeWith(self->actions_.signInAgain);
    });
    if (cancel_)
        connect(cancel_, &QAbstractButton::clicked, this, [self] {
            if (self) self->closeWith(self->actions_.signOutAndStay);
        });
    connect(skip_, &QAbstractButton::clicked, this, [self] {
        // An empty function means that no button action follows, so only the dismiss callback
        // runs.
        if (self) self->closeWith({});
    });

    // The corner radius matches the 24 the card is painted with, so the shadow follows its
    // outline.
    setCardShadow({.blurRadius = 32, .offset = QPointF(0, 10), .color = QColor(0, 0, 0, 90), .cornerRadius = 24});
    followWindow();
}

// Paints the tinted disc behind the lock icon. The event is passed on afterwards, and the icon,
// being a child widget, is drawn later and so lies on top.
bool SessionExpiredDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QLatin1String("session-expired-badge") && event->type() == QEvent::Paint) {
        auto* circle = static_cast<QWidget*>(watched);
        QPainter p(circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(circle).error, 0.15));
        p.drawEllipse(QRectF(circle->rect()));
    }
    return BarrierOverlay::eventFilter(watched, event);
}

void SessionExpiredDialog::relayout() {
    if (QWidget* window = parentWidget()) setGeometry(window->rect());
    // Leaves 16 pixels free on each side: a window 800 wide gives the full 340, one 320 wide gives
    // 288. The inner max keeps a tiny window from producing a negative width.
    const int width = std::min(kMaxCardWidth, std::max(0, this->width() - 32));
    card_->setFixedWidth(width);
    // The width has to be settled first, because the wrapped texts get taller as the card gets
    // narrower. A layout whose height does not depend on width answers -1, and then the size hint
    // is used.
    const int height = card_->layout()->heightForWidth(width) > 0 ? card_->layout()->heightForWidth(width)
                                                                  : card_->sizeHint().height();
    // The height is capped the same way: in a window 600 high the card is at most 568.
    card_->setFixedHeight(std::min(height, std::max(0, this->height() - 32)));
    card_->move((this->width() - card_->width()) / 2, (this->height() - card_->height()) / 2);
}

QWidget* SessionExpiredDialog::card() const { return card_; }

void SessionExpiredDialog::dismiss() { closeWith({}); }

// Takes the one path out of the dialog. A second call, even one made from inside a callback,
// returns at once because closed_ is set before any callback runs.
void SessionExpiredDialog::closeWith(const std::function<void()>& then) {
    if (closed_) return;
    closed_ = true;
    ViewHaptics::playTap();
    // The dialog outlives this call until its deferred deletion, and must not react to window
    // events in the meantime.
    if (QWidget* window = parentWidget()) window->removeEventFilter(this);
    hide();
    deleteLater();
    // Closing is a dismissal; a button's own action follows.
    const std::function<void()> dismissAction = actions_.dismiss;
    // `then` may refer to a member of actions_, and a callback might destroy the window and this
    // dialog with it. Both functions are therefore copied first, and no member is read once the
    // callbacks start.
    const std::function<void()> action = then;
    if (dismissAction) dismissAction();
    if (action) action();
}

}  // namespace nimbara
