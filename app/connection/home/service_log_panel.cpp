/*
 * Shows a provider's log lines in a tile that folds open, or a dimmed fixed text while there is no
 * provider. The constructor builds both faces once; after that a new provider, a notification from
 * it and a press on the tile each end in rebuild(), which picks the face and refills the list. The
 * lines are fetched only while the tile is expanded, so a notification costs little when it is
 * folded. Copying takes the provider's export text, not the rows on screen.
 */
#include "app/connection/home/service_log_panel.h"

#include "app/catalogue/app_localizations.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/menu_tile.h"
#include "app/shell/ui/views/elided_label.h"
#include "platform/seams/clipboard.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

namespace {
constexpr IconGlyph kTerminal{IconStyle::solid, 0xF120};
}

// tile_ is not in the initialiser list: it stays unset until the MenuTile is made further down, so
// nothing before that may call rebuild(), which uses tile_ even without a provider.
ServiceLogPanel::ServiceLogPanel(QWidget* parent)
    : QWidget(parent), unavailable_(new QWidget), copy_(new QToolButton), body_(new QWidget), list_(new QListWidget),
      empty_(new QLabel), count_(new QLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Without a connection holder: a dimmed box with the icon and a fixed text.
    auto* unavailableRow = new QHBoxLayout(unavailable_);
    unavailableRow->setContentsMargins(16, 14, 16, 14);
    unavailableRow->setSpacing(12);
    auto* unavailableIcon = new QLabel(kTerminal.text());
    unavailableIcon->setFont(kTerminal.font(16));
    unavailableRow->addWidget(unavailableIcon);
    unavailableRow->addWidget(new QLabel(QStringLiteral("Service Logs (Provider not available)")), 1);
    column->addWidget(unavailable_);

    copy_->setAutoRaise(true);
    copy_->setText(AppIcons::copyIcon.text());
    copy_->setFont(AppIcons::copyIcon.font(16));
    connect(copy_, &QToolButton::clicked, this, [this] { copyLogs(); });
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 8, 0, 0);
    list_->setFixedHeight(300);
    list_->setWordWrap(true);
    // Wrapped lines differ in height, so the view has to measure each row instead of reusing one
    // row's size.
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    list_->setFont(mono);
    // As high as the list, so the open tile keeps its size when the first log line replaces the
    // empty text.
    empty_->setFixedHeight(300);
    empty_->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(list_);
    bodyColumn->addWidget(empty_);
    // The list runs to the tile's edges; the count lines up with the tile's title.
    count_->setContentsMargins(16, 6, 16, 10);
    bodyColumn->addWidget(count_);
    const auto catalogue = AppLocalizations::of(this);
    // The state lives in expanded_: a press flips it here, and rebuild() hands the result back to
    // the tile.
    tile_ = new MenuTile(kTerminal, catalogue ? catalogue->serviceLogs() : QStringLiteral("Service Logs"), expanded_,
                         [this] {
                             plugin<Haptics>().play(HapticFeedback::lightImpact);
                             setExpanded(!expanded_);
                         },
                         body_, MenuTile::Options{.trailing = copy_, .boxedIcon = false, .iconBoxKey = {}});
    column->addWidget(tile_);
    // ziz_ is still null, so this first pass shows the unavailable box and hides the tile.
    rebuild();
}

// The first match wins, so a line holding both "[E]" and "[W]" is red. A tag counts anywhere in
// the line, not just at its start, and its case matters.
std::optional<QColor> ServiceLogPanel::lineColour(const QString& line) {
    if (line.contains(QLatin1String("[E]"))) return QColor(0xEF, 0x53, 0x50);
    if (line.contains(QLatin1String("[W]"))) return QColor(0xFF, 0xA7, 0x26);
    if (line.contains(QLatin1String("[D]")) || line.contains(QLatin1String("[V]"))) return QColor(0x42, 0xA5, 0xF5);
    return std::nullopt;
}

void ServiceLogPanel::setProvider(ZizProvider* ziz) {
    // Without this, a second call would leave the panel rebuilding on the old provider's
    // notifications as well. On the first call the connection is empty and nothing happens.
    QObject::disconnect(connection_);
    ziz_ = ziz;
    if (ziz_) connection_ = connect(ziz_, &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

void ServiceLogPanel::setExpanded(bool expanded) {
    expanded_ = expanded;
    rebuild();
}

// Counts the rows in the list, not the provider's lines: zero before the tile is first opened, and
// while it is folded still the rows of the last open pass.
int ServiceLogPanel::shownLines() const { return list_->count(); }

void ServiceLogPanel::copyLogs() {
    if (!ziz_) return;
    plugin<Clipboard>().setText(ziz_->exportLogs());
    const auto catalogue = AppLocalizations::of(this);
    showInfoToast(this, catalogue ? catalogue->logsCopied() : QStringLiteral("Logs copied to clipboard"));
}

void ServiceLogPanel::rebuild() {
    const auto catalogue = AppLocalizations::of(this);
    const AppTheme& theme = AppTheme::of(this);
    unavailable_->setVisible(!ziz_);
    tile_->setVisible(ziz_ != nullptr);
    if (!ziz_) {
        // Set on the box as a whole; the icon and the text inside have no palette of their own and
        // inherit the colour.
        QPalette dim = unavailable_->palette();
        dim.setColor(QPalette::WindowText, AppTheme::withOpacity(theme.onSurface, 0.5));
        unavailable_->setPalette(dim);
        return;
    }
    tile_->titleLabel()->setText(catalogue ? catalogue->serviceLogs() : QStringLiteral("Service Logs"));
    copy_->setToolTip(catalogue ? catalogue->copyLogs() : QStringLiteral("Copy logs"));
    copy_->setAccessibleName(copy_->toolTip());
    tile_->setExpanded(expanded_);
    // Folded, the rows are left as they were; opening comes back through rebuild() and fetches the
    // lines afresh.
    if (!expanded_) return;
    const QStringList lines = ziz_->logLines();
    const QColor box = theme.isDark() ? QColor(0x12, 0x12, 0x12) : QColor(0xF2, 0xF2, 0xF2);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; border-radius: 8px; }").arg(box.name()));
    empty_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(box.name()));
    // The list owns its items: clear() deletes the old ones, and those created below with the list
    // as parent are appended to it in the provider's order.
    list_->clear();
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, list_);
        item->setForeground(lineColour(line).value_or(theme.onSurface));
    }
    list_->setVisible(!lines.isEmpty());
    empty_->setVisible(lines.isEmpty());
    empty_->setText(catalogue ? catalogue->noLogsYet() : QStringLiteral("No logs yet"));
    count_->setText(catalogue ? catalogue->logEntryCount(static_cast<int>(lines.size()))
                              : QStringLiteral("%1 log entries").arg(lines.size()));
    // Once the list has its width: before that the wrapped lines measure wrong and
    // the newest line would end up out of view.
    QTimer::singleShot(0, list_, [list = list_] { list->scrollToBottom(); });
}

}  // namespace nimbara
