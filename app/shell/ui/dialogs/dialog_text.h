#pragma once

#include "app/shell/ui/views/text_label.h"

namespace nimbara {

// The text of a dialog's body: plain text at the scaled size 14, a line height of 1.5,
// in the theme's text colour; it wraps.
class DialogText : public TextLabel {
    Q_OBJECT
public:
    explicit DialogText(const QString& text, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
};

}  // namespace nimbara
