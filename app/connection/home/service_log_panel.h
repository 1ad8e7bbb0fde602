#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QToolButton;

namespace nimbara {

class MenuTile;
class ZizProvider;

// The service-log tile: opens onto the tunnel's log lines (coloured by level) with
// their count and a copy button for the export text.
class ServiceLogPanel : public QWidget {
    Q_OBJECT
public:
    explicit ServiceLogPanel(QWidget* parent = nullptr);

    // Follows `ziz`'s notifications; none shows the "not available" box.
    void setProvider(ZizProvider* ziz);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    int shownLines() const;
    void copyLogs();

    // Red for "[E]", orange for "[W]", blue for "[D]" or "[V]", else none (the text colour).
    static std::optional<QColor> lineColour(const QString& line);

private:
    void rebuild();

    QPointer<ZizProvider> ziz_;  // the engine's holder may go before the panel
    QMetaObject::Connection connection_;
    bool expanded_ = false;
    QWidget* unavailable_;
    QToolButton* copy_;
    QWidget* body_;
    QListWidget* list_;
    QLabel* empty_;
    QLabel* count_;
    MenuTile* tile_;
};

}  // namespace nimbara
