#pragma once

#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace nimbara {

class FloatingBackButton;

// The frame of the sign-in and registration pages: the diagonal gradient of the
// theme, the back arrow at the top leading corner (top right in right-to-left) and a
// scrolling column at most 480 wide, centred.
class AccountPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 480;

    explicit AccountPageFrame(std::function<void()> onBack, QWidget* parent = nullptr);

    // Where the page puts its content.
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }
    FloatingBackButton* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeColumn();

    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    FloatingBackButton* back_;
};

}  // namespace nimbara
