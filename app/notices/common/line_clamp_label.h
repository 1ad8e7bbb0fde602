#pragma once

#include <QWidget>

#include <vector>

namespace nimbara {

// Plain text wrapped to the width, at most `maxLines` lines; a text that needs more
// ends its last line with an ellipsis. Service text shows as written: each paragraph
// in the direction of its own first letter, its lines on the layout's side.
class LineClampLabel : public QWidget {
    Q_OBJECT
public:
    explicit LineClampLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setMaxLines(int lines);
    void setColor(const QColor& color);
    // The lines as drawn at `width`; the last one ends with "…" when the text was cut.
    QStringList displayedLines(int width) const;
    bool isClamped(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Line {
        QString text;
        Qt::LayoutDirection direction;
    };
    std::vector<Line> lines(int width) const;

    QString text_;
    int maxLines_;
    QColor color_;
};

}  // namespace nimbara
