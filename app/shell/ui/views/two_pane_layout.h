#pragma once

#include <QWidget>

namespace nimbara {

// Two panes side by side, each half of the width, top-aligned, 20 apart; below 720
// of width they stack, first above second, 16 apart.
class TwoPaneLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackBelowWidth = 720;

    TwoPaneLayout(QWidget* first, QWidget* second, QWidget* parent = nullptr);

    QWidget* first() const { return first_; }
    QWidget* second() const { return second_; }

private:
    QWidget* first_;
    QWidget* second_;
};

}  // namespace nimbara
