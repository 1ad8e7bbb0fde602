#pragma once

#include "app/shell/ui/feedback/ziz_messenger.h"

#include <QColor>
#include <QFrame>
#include <QStringList>

#include <optional>

class QPushButton;

namespace nimbara {

// One shown message: the kind's icon, the text (at most two lines, cut with an
// ellipsis) and an optional action button, on the kind's colour with rounded
// corners, floating at the bottom of its window.
class MessageStrip : public QFrame {
    Q_OBJECT
    // For whoever watches the window from outside App (the end-to-end host).
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    MessageStrip(ZizMessengerType kind, const QString& message, std::optional<MessageAction> action, QWidget* window);

    ZizMessengerType kind() const { return kind_; }
    QString message() const { return message_; }
    QColor background() const { return background_; }
    QColor foreground() const { return foreground_; }
    QPushButton* actionButton() const { return actionButton_; }

    // The message's lines as laid out at the strip's current width.
    QStringList shownLines() const;

    // Puts the strip at the bottom of its window, inside the message margins.
    void place();

    static constexpr int kMaxLines = 2;
    // Lays `text` out in `width` with `font`: at most `maxLines` lines, the last cut
    // with an ellipsis when text remains.
    static QStringList layoutLines(const QString& text, const QFont& font, double width, int maxLines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class TextView;

    ZizMessengerType kind_;
    QString message_;
    QColor background_;
    QColor foreground_;
    TextView* text_ = nullptr;
    QPushButton* actionButton_ = nullptr;
};

}  // namespace nimbara
