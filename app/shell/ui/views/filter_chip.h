#pragma once

#include <QPushButton>


namespace nimbara {

class AppTheme;

// A list filter's chip: filled in the theme's primary colour when selected,
// outlined otherwise, in the colours of `theme` (the page's); checkable, its checked state the selection.
class FilterChip : public QPushButton {
    Q_OBJECT
public:
    FilterChip(const QString& label, bool selected, const AppTheme& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace nimbara
