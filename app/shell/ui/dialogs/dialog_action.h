#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace nimbara {

// Look of a DialogAction: `color` replaces the background of its kind and
// `textColor` its text colour (a background of another role needs the text of that
// role). A plain action is a text button (no background, the text colour at 70 %):
// a dialog's "Cancel" beside its main action.
struct DialogActionStyle {
    std::optional<QColor> color;
    bool filled = false;
    bool destructive = false;
    bool plain = false;
    std::optional<QColor> textColor = std::nullopt;
};

// The full-width button of an AppDialog's action bar: filled, tonal, destructive or
// plain.
class DialogAction : public QAbstractButton {
    Q_OBJECT
public:
    using Style = DialogActionStyle;

    DialogAction(const QString& label, std::function<void()> onPressed, const Style& style = {},
                 QWidget* parent = nullptr);

    QString label() const { return text(); }
    const Style& style() const { return style_; }
    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    std::function<void()> onPressed_;
    Style style_;
};

}  // namespace nimbara
