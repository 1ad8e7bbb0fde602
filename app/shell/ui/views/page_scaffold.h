#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace nimbara {

// The shared page frame: the app's diagonal wash with two faint ornaments behind one
// child. It reads the window's metrics (ResponsiveMetrics::init) when built and
// whenever its size changes, and tells the views of its window to restyle.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(QWidget* child, std::optional<QColor> background = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    QColor background() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initMetrics();

    QWidget* child_;
    std::optional<QColor> background_;
};

}  // namespace nimbara
