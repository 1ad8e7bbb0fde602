#pragma once

#include <QStringList>
#include <QWidget>

namespace nimbara {

class ViewAnimation;

// The support page's tabs ("My Tickets", "New Ticket"): the labels side by side and
// a bar under the selected one that slides to a new selection over 300 ms.
class SupportTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kSlideMs = 300;

    explicit SupportTabBar(QWidget* parent = nullptr);
    void setLabels(const QStringList& labels);
    int currentIndex() const { return current_; }
    // Moves the selection; `animated` slides the bar (ease curve).
    void setCurrentIndex(int index, bool animated);
    // Where the bar is: 0 under the first tab, 1 under the second.
    double indicatorPosition() const;
    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont labelFont(bool selected) const;
    QRectF tabRect(int index) const;

    QStringList labels_;
    int current_ = 0;
    ViewAnimation* slide_;
};

}  // namespace nimbara
