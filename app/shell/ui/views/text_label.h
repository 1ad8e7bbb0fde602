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
    // A wrapping label that asks for the width of its text on one line (it wraps only
    // when it gets less), instead of the label's own guess of a pleasant width.
    void setPreferOneLine(bool on);
    // Text a person wrote (a message, a ticket): its letters are ordered in the
    // direction of its own first letter, not the layout's; it still sits on the
    // layout's side.
    void setOwnDirection(bool on);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QString text_;
    double lineHeight_ = 0;
    bool preferOneLine_ = false;
    bool ownDirection_ = false;
};

}  // namespace nimbara
