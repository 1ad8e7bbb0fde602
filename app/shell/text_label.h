#pragma once

#include <QColor>
#include <QLabel>

namespace nimbara {

// A label for text from anywhere (the service included): always plain text, never
// markup; optional line height as a multiple of the font size.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return text_; }
    void setColor(const QColor& color);
    // Line height as a multiple of the font's size (1.5 for message bodies); 0 = the font's own.
    void setLineHeight(double factor);

private:
    void render();

    QString text_;
    double lineHeight_ = 0;
};

}  // namespace nimbara
