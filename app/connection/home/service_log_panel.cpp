#include "app/connection/home/service_log_panel.h"

#include "app/catalogue/app_localizations.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "platform/seams/clipboard.h"
#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbara {

ServiceLogPanel::ServiceLogPanel(QWidget* parent)
    : QWidget(parent), head_(new QToolButton), copy_(new QToolButton), body_(new QWidget), list_(new QListWidget),
      empty_(new QLabel), count_(new QLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* headRow = new QHBoxLayout;
    head_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    head_->setAutoRaise(true);
    head_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(head_, &QToolButton::clicked, this, [this] {
        plugin<Haptics>().play(HapticFeedback::lightImpact);
        setExpanded(!expanded_);
    });
    headRow->addWidget(head_, 1);
    copy_->setAutoRaise(true);
    copy_->setText(AppIcons::copyIcon.text());
    copy_->setFont(AppIcons::copyIcon.font(16));
    connect(copy_, &QToolButton::clicked, this, [this] { copyLogs(); });
    headRow->addWidget(copy_);
    column->addLayout(headRow);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    list_->setFixedHeight(300);
    list_->setWordWrap(true);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    list_->setFont(mono);
    empty_->setFixedHeight(300);
    empty_->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(list_);
    bodyColumn->addWidget(empty_);
    bodyColumn->addWidget(count_);
    column->addWidget(body_);
    rebuild();
}

std::optional<QColor> ServiceLogPanel::lineColour(const QString& line) {
    if (line.contains(QLatin1String("[E]"))) return QColor(0xEF, 0x53, 0x50);
    if (line.contains(QLatin1String("[W]"))) return QColor(0xFF, 0xA7, 0x26);
    if (line.contains(QLatin1String("[D]")) || line.contains(QLatin1String("[V]"))) return QColor(0x42, 0xA5, 0xF5);
    return std::nullopt;
}

void ServiceLogPanel::setProvider(ZizProvider* ziz) {
    QObject::disconnect(connection_);
    ziz_ = ziz;
    if (ziz_) connection_ = connect(ziz_, &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

void ServiceLogPanel::setExpanded(bool expanded) {
    expanded_ = expanded;
    rebuild();
}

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
    if (!ziz_) {
        head_->setText(QStringLiteral("Service Logs (Provider not available)"));
        head_->setEnabled(false);
        copy_->hide();
        body_->hide();
        return;
    }
    head_->setEnabled(true);
    head_->setText(catalogue ? catalogue->serviceLogs() : QStringLiteral("Service Logs"));
    copy_->setVisible(expanded_);
    copy_->setToolTip(catalogue ? catalogue->copyLogs() : QStringLiteral("Copy logs"));
    body_->setVisible(expanded_);
    if (!expanded_) return;
    const QStringList lines = ziz_->logLines();
    const QColor box = theme.isDark() ? QColor(0x12, 0x12, 0x12) : QColor(0xF2, 0xF2, 0xF2);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; border-radius: 8px; }").arg(box.name()));
    empty_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(box.name()));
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
    list_->scrollToBottom();
}

}  // namespace nimbara
