/*
 * Shows a panel of share targets, sends the invitation to the chosen one and claims a bonus once
 * it went out. A tap on a tile moves the selection; the share button starts a coroutine that
 * fetches the referral code, then the links, then closes the panel and hands over to a free
 * function that holds no reference to it. The option index ties the parts together: it is the
 * position in the option table and in the tile list. Because the panel can go during a wait, what
 * the later steps need is captured outside it.
 */
#include "app/referral/sharebonus/share_bonus_sheet.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/referral/links/referral_links.h"
#include "app/shop/data/bonus_claim.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/data/shop_reload_policy.h"
#include "platform/seams/share_sheet.h"
#include "platform/seams/url_launcher.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace nimbara {

namespace {

constexpr IconGlyph kShareIcon{IconStyle::solid, 0xF14D};
constexpr IconGlyph kWhatsAppIcon{IconStyle::brands, 0xF232};
constexpr IconGlyph kTelegramIcon{IconStyle::brands, 0xF2C6};
// QColor built from a QRgb value ignores the alpha byte, so these three are opaque; the fainter
// tints come from AppTheme::withOpacity and blend.
const QColor kWhatsAppColour(0xFF25D366);
const QColor kTelegramColour(0xFF229ED9);
const QColor kPurple(0xFF9C27B0);  // the system option and the selection

struct ShareOption {
    ShareTarget target;
    IconGlyph icon;
    QColor colour;
};

// Position is the option's number: selected_, share(option) and the name "share-option-0" count
// from here, so a reorder changes what each number means. The colours must stay defined above the
// table, since objects in one source file are initialised in the order they are written.
const ShareOption kOptions[] = {
    {ShareTarget::system, kShareIcon, kPurple},
    {ShareTarget::whatsApp, kWhatsAppIcon, kWhatsAppColour},
    {ShareTarget::telegram, kTelegramIcon, kTelegramColour},
};

QString optionName(const AppLocalizations& texts, ShareTarget target) {
    return target == ShareTarget::system ? texts.systemShareTarget() : messengerName(target);
}

// One option: a round badge with the option's icon, its name, and a check mark
// when selected.
class OptionTile : public QAbstractButton {
public:
    OptionTile(const ShareOption& option, const QString& name, QWidget* parent = nullptr)
        : QAbstractButton(parent), option_(option) {
        setText(name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override { return QSize(240, int(ResponsiveMetrics::scaled(64))); }
    QSize minimumSizeHint() const override { return QSize(120, int(ResponsiveMetrics::scaled(64))); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = ResponsiveMetrics::scaled(12);
        const bool on = isChecked();
        // The inset of 1 leaves room for the selected outline: a pen of width 2 reaches 1 beyond
        // the path on each side.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, on ? AppTheme::blend(theme.surface, kPurple, 0.08) : theme.surface);
        painter.setPen(QPen(on ? kPurple : AppTheme::withOpacity(theme.outline, 0.3), on ? 2 : 1));
        painter.drawPath(path);
        if (hasFocus()) {
            painter.setPen(QPen(AppTheme::withOpacity(theme.primary, 0.6), 1, Qt::DashLine));
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 2, radius - 2);
        }
        const double pad = ResponsiveMetrics::scaled(12);
        const double badge = ResponsiveMetrics::scaled(40);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The badge sits at the start side, which is the right in a right-to-left layout; the text
        // box and the check mark below are mirrored by hand in the same way.
        const double badgeX = rtl ? box.right() - pad - badge : box.left() + pad;
        const QRectF badgeBox(badgeX, box.center().y() - badge / 2, badge, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(option_.colour, 0.12));
        painter.drawEllipse(badgeBox);
        option_.icon.paint(painter, badgeBox, ResponsiveMetrics::iconSize(20), option_.colour);
        const double check = ResponsiveMetrics::scaled(20);
        const double textStart = badge + 2 * pad;
        // The check mark takes room from the text only while selected. At scale 1 a tile 240 wide
        // has a box of 238 and its text starts at 40 + 24 = 64; it ends 12 short, leaving 162, or
        // when selected 12 + 20 + 12 = 44 short, leaving 130.
        const double textEnd = pad + (on ? check + pad : 0);
        QRectF textBox = box.adjusted(rtl ? textEnd : textStart, 0, rtl ? -textStart : -textEnd, 0);
        painter.setFont(theme.font(AppTheme::TextStyle::titleMedium, ResponsiveMetrics::fontSize(16), QFont::DemiBold));
        painter.setPen(theme.onSurface);
        const QString label = painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width()));
        // The painter runs in the widget's direction: the start side is the badge's.
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading, label);
        if (on) {
            const double checkX = rtl ? box.left() + pad : box.right() - pad - check;
            const QRectF checkBox(checkX, box.center().y() - check / 2, check, check);
            AppIcons::successIcon.paint(painter, checkBox, check, kPurple);
        }
    }

private:
    ShareOption option_;
};

// The invitation after the panel closed: to the messenger or the share sheet; a
// share that went out sets the shop's flag, then claims.
QCoro::Task<> deliver(ShareTarget target, QString message, QString url, QString title, QRect anchor,
                      QPointer<QWidget> window, QPointer<ApiProvider> holder,
                      std::shared_ptr<const AppLocalizations> texts, QString name) {
    // For a messenger, a launch that reports true counts as sent. An invalid link, a false
    // canLaunch and an exception all leave `sent` false and share one error message below.
    if (target != ShareTarget::system) {
        bool sent = false;
        const QUrl link = messengerShareLink(target, message, url, title);
        try {
            const std::shared_ptr<UrlLauncher> launcher = sharedPlugin<UrlLauncher>();
            bool openable = false;
            if (link.isValid()) openable = co_await launcher->canLaunch(link);
            if (openable) sent = co_await launcher->launch(link);
        } catch (const std::exception&) {
            sent = false;
        }
        if (!sent) {
            showErrorToast(window.data(), texts->couldNotOpenTarget(messengerName(target)));
            co_return;
        }
    } else {
        // An empty status stands for an exception: it equals neither dismissed nor success, so it
        // passes the quiet return and ends in the error message.
        std::optional<ShareStatus> status;
        try {
            const std::shared_ptr<ShareSheet> sheet = sharedPlugin<ShareSheet>();
            status = co_await sheet->share(message, title, anchor, window.data());
        } catch (const std::exception&) {
            status.reset();
        }
        if (status == ShareStatus::dismissed) co_return;
        // No way to share here is no share: nothing went out, so nothing is claimed.
        if (status != ShareStatus::success) {
            showErrorToast(window.data(), texts->couldNotOpenTarget(texts->systemShareTarget()));
            co_return;
        }
    }
    // Set before the claim, so the flag stays on even when the claim is refused or fails.
    ShopReloadPolicy::setReloadShopOnResume(true);
    co_await ShareBonusSheet::claimAfterShare(holder, texts, name, window);
}

}  // namespace

ShareBonusSheet::ShareBonusSheet(Json bonus, QWidget* parent) : QWidget(parent), bonus_(std::move(bonus)) {
    setObjectName(QStringLiteral("share-bonus-sheet"));
    const auto texts = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    const double pad = ResponsiveMetrics::scaled(20);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(pad), int(ResponsiveMetrics::scaled(28)), int(pad), int(ResponsiveMetrics::scaled(12)));
    headerRow->setSpacing(int(ResponsiveMetrics::scaled(10)));
    auto* icon = new IconView(kShareIcon, ResponsiveMetrics::iconSize(20), header);
    icon->setColor(kPurple);
    headerRow->addWidget(icon);
    auto* title = new TextLabel(texts->shareVia(), header);
    title->setObjectName(QStringLiteral("share-bonus-title"));
    title->setFont(theme.font(AppTheme::TextStyle::titleLarge, ResponsiveMetrics::fontSize(18), QFont::Bold));
    headerRow->addWidget(title, 1);
    column->addWidget(header);

    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(int(pad), 0, int(pad), int(ResponsiveMetrics::scaled(12)));
    listColumn->setSpacing(int(ResponsiveMetrics::scaled(10)));
    const QPointer<ShareBonusSheet> self(this);
    for (int i = 0; i < int(std::size(kOptions)); ++i) {
        auto* tile = new OptionTile(kOptions[i], optionName(*texts, kOptions[i].target), list);
        tile->setObjectName(QStringLiteral("share-option-%1").arg(i));
        connect(tile, &QAbstractButton::clicked, this, [self, i] {
            if (!self) return;
            ViewHaptics::playTap();
            self->selectOption(i);
        });
        listColumn->addWidget(tile);
        tiles_ << tile;
    }
    listColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    // The scroll area takes ownership of the list and turns on its background fill, which is why
    // the fill is turned off only after this call; the panel's painted surface then shows through.
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::withOpacity(theme.outline, 0.2).name(QColor::HexArgb)));
    column->addWidget(divider);
    auto* bar = new QWidget(this);
    auto* barRow = new QVBoxLayout(bar);
    barRow->setContentsMargins(int(pad), int(ResponsiveMetrics::scaled(12)), int(pad), int(ResponsiveMetrics::scaled(16)));
    // selected_ is read at the tap, so without an earlier choice option 0, the system sheet, is
    // used. The returned task is dropped: a QCoro task starts at once and runs on without its
    // handle.
    shareButton_ = new PrimaryButton(texts->shareButton(), [self] {
        if (self) self->share(self->selected_);
    }, false, kShareIcon, ResponsiveMetrics::scaled(52), bar);
    shareButton_->setObjectName(QStringLiteral("share-bonus-share"));
    barRow->addWidget(shareButton_);
    column->addWidget(bar);
    restyleTiles();
}

void ShareBonusSheet::paintEvent(QPaintEvent*) {
    // The panel's surface with its top corners rounded, and the drag handle.
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double corner = ResponsiveMetrics::scaled(24);
    QPainterPath panel;
    // Runs clockwise from the bottom left. Each curve uses the box's corner point as its control,
    // which rounds the top; the bottom corners stay square.
    panel.moveTo(box.left(), box.bottom());
    panel.lineTo(box.left(), box.top() + corner);
    panel.quadTo(box.topLeft(), QPointF(box.left() + corner, box.top()));
    panel.lineTo(box.right() - corner, box.top());
    panel.quadTo(box.topRight(), QPointF(box.right(), box.top() + corner));
    panel.lineTo(box.bottomRight());
    panel.closeSubpath();
    painter.fillPath(panel, theme.surface);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(theme.onSurfaceVariant, 0.4));
    const double handle = ResponsiveMetrics::scaled(40);
    painter.drawRoundedRect(QRectF(box.center().x() - handle / 2, ResponsiveMetrics::scaled(10), handle, 4), 2, 2);
}

ModalSheet* ShareBonusSheet::open(QWidget* context, Json bonus) {
    auto* panel = new ShareBonusSheet(std::move(bonus));
    const QPointer<ShareBonusSheet> content(panel);
    // The size callback holds a weak pointer and falls back to the cap if the panel is gone. In a
    // window 800 high the cap is 600: at scale 1 a hint of 500 gives 524, and a hint of 700 gives
    // 600.
    return ModalSheet::present(context, panel, [content](QSize window) {
        const int most = int(window.height() * 0.75);
        return content ? std::min(content->sizeHint().height() + int(ResponsiveMetrics::scaled(24)), most) : most;
    });
}

// An empty name counts as a missing one, so the result always holds some text.
QString ShareBonusSheet::bonusNameOf(const Json& bonus) {
    if (bonus.is_object()) {
        const auto name = bonus.find("name");
        if (name != bonus.end() && name->is_string() && !name->get<std::string>().empty())
            return QString::fromStdString(name->get<std::string>());
    }
    return QStringLiteral("share_bonus");
}

void ShareBonusSheet::selectOption(int index) {
    if (index < 0 || index >= tiles_.size()) return;
    selected_ = index;
    restyleTiles();
}

// Writes each tile's state from selected_, which alone decides it. A checkable button flips itself
// on a click, so tapping the selected tile would clear its mark if this did not set it again.
void ShareBonusSheet::restyleTiles() {
    for (int i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setChecked(i == selected_);
        tiles_[i]->update();
    }
}

// Inside a modal sheet a closing panel already counts as gone, though the widget still exists;
// without a sheet, visibility decides. closePanel splits the two cases the same way.
bool ShareBonusSheet::stillShown() const {
    const ModalSheet* sheet = ModalSheet::of(this);
    return sheet ? !sheet->isClosing() : isVisible();
}

void ShareBonusSheet::closePanel() {
    if (ModalSheet* sheet = ModalSheet::of(this))
        sheet->closeWith();
    else
        hide();
}

// The place the system share sheet is given as its anchor, in window coordinates. mapTo needs an
// ancestor, so a box that is itself the window, like a hidden or empty one, gives way to a 1 by 1
// rectangle at the window's centre.
QRect ShareBonusSheet::anchorRect() const {
    QWidget* window = this->window();
    const ModalSheet* sheet = ModalSheet::of(this);
    const QWidget* box = sheet && sheet->sheet() ? sheet->sheet() : this;
    if (box->isVisible() && !box->size().isEmpty() && box != window)
        return QRect(box->mapTo(window, QPoint(0, 0)), box->size());
    return QRect(window->rect().center(), QSize(1, 1));
}

QCoro::Task<> ShareBonusSheet::share(int option) {
    if (sharing_ || option < 0 || option >= int(std::size(kOptions))) co_return;
    // Not put back below: each return after this point finds the panel gone or closing, or closes
    // it.
    sharing_ = true;
    const QPointer<ShareBonusSheet> self(this);
    // What the later steps need from the panel is read before the first wait, since the panel may
    // be destroyed during it. The target is fixed here too, so a new selection meanwhile changes
    // nothing.
    const auto texts = AppLocalizations::of(this);
    const QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    const QString name = bonusNameOf(bonus_);
    const QPointer<QWidget> window = this->window();
    const ShareTarget target = kOptions[option].target;

    const QString code = co_await referralCodeFor(holder);
    // `self` must be tested first: it is null once the panel was deleted, and stillShown needs a
    // live object.
    if (!self || !self->stillShown()) co_return;
    if (code.isEmpty()) {
        self->closePanel();
        showErrorToast(window.data(), texts->referralCodeLoadFailed());
        co_return;
    }
    const ReferralLinks links = co_await loadReferralLinks(holder, code);
    if (!self || !self->stillShown()) co_return;
    const QString url = links.preferredLink();
    const QString message = links.shortLink.isEmpty()
                                ? texts->shareMessage(code, links.siteLink)
                                : texts->shareMessageWithDownload(code, links.shortLink, links.siteLink);
    const QString title = texts->shareInviteTitle(texts->appTitle());
    // Measured while the panel is still on screen; once it is hidden, anchorRect could only give
    // the window's centre.
    const QRect anchor = self->anchorRect();
    self->closePanel();
    ViewHaptics::playTap();
    // The panel is on its way out: nothing below touches it.
    co_await deliver(target, message, url, title, anchor, window, holder, texts, name);
}

// Static and fed by value, so it needs no panel. A holder that went away during the share is
// reported as a failed claim, and BonusClaim is not called.
QCoro::Task<> ShareBonusSheet::claimAfterShare(QPointer<ApiProvider> holder,
                                               std::shared_ptr<const AppLocalizations> texts, QString name,
                                               QPointer<QWidget> messages) {
    if (!holder) {
        showErrorToast(messages.data(), texts->claimBonusFailed());
        co_return;
    }
    const BonusClaim::Outcome outcome = co_await BonusClaim::claim(holder, name);
    switch (outcome) {
    case BonusClaim::Outcome::claimed:
        ViewHaptics::playTap();
        showSuccessToast(messages.data(), texts->bonusClaimedSuccess());
        break;
    case BonusClaim::Outcome::refused: showErrorToast(messages.data(), texts->claimBonusFailed()); break;
    case BonusClaim::Outcome::dropped: break;
    }
}

void ShareBonusSheet::install() {
    // The lambda captures nothing, so it depends on no panel staying alive; the sheet that open
    // returns is dropped.
    PagePlugins::instance().openShareBonus = [](QWidget* context, Json bonus) { open(context, std::move(bonus)); };
}

}  // namespace nimbara
