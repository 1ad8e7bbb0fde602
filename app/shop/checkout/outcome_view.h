#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace nimbara {

class TextLabel;

// A payment's end: a mark on a disc tinted with its colour, and a text below in that
// colour (the success body's large bold one, the error body's message).
class OutcomeView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { success, error };

    explicit OutcomeView(Kind kind, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    Kind kind() const { return kind_; }

protected:
    bool event(QEvent* event) override;

private:
    class Disc;
    void restyle();
    QColor color() const;

    Kind kind_;
    Disc* disc_;
    TextLabel* text_;
};

}  // namespace nimbara
