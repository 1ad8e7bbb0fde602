#pragma once

#include <QScrollArea>

namespace nimbara {

// The scrolling body of a dialog: its child padded 24 left and right, 16 top and
// bottom, clamped at both ends.
class DialogBody : public QScrollArea {
    Q_OBJECT
public:
    explicit DialogBody(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QWidget* child_;
    QWidget* frame_;
};

}  // namespace nimbara
