#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace nimbara {

// The slow-connect hint: the info icon, the title (wrapping, never cut) and a close
// button over a scrollable explanation. At most 60 % of the window's height and
// never more than 460 px.
class SlowConnectHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 460;

    SlowConnectHint(const QString& title, const QString& body, const QString& closeTooltip, std::function<void()> onClose,
                    QWidget* parent = nullptr);
    static int heightFor(QSize window);

    QLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QToolButton* close_;
};

}  // namespace nimbara
