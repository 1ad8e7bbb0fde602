#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>

namespace nimbara {

class FocusTrap;
class ViewAnimation;

// A modal sheet rising from the bottom of a window over a dimmed backdrop. It is
// dismissed (closing with no value) by a tap on the backdrop, by dragging it down,
// by Escape or by the back key or mouse button; closeWith() closes it with a value.
// Sheets stack per window. While open, the top sheet keeps the keyboard: Tab cycles
// through its controls, and the focus goes back where it was when it closes.
class ModalSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;  // the standard bottom-sheet width limit
    static constexpr qint64 kEnterMs = 250;
    static constexpr qint64 kExitMs = 200;
    static constexpr double kCloseVelocity = 700;  // px/s downwards closes at once

    // The sheet's height for a window size; the content's size hint when empty.
    using HeightFor = std::function<int(QSize window)>;

    // Shows `content` (taken over) as a sheet over the window of `context`.
    static ModalSheet* present(QWidget* context, QWidget* content, HeightFor heightFor = {});
    // The topmost open sheet of the window of `context`, or none.
    static ModalSheet* top(const QWidget* context);
    // The sheet that `inside` is part of, or none.
    static ModalSheet* of(const QWidget* inside);
    // Closes the topmost open sheet of the window of `context`; false when there is none.
    static bool closeTop(const QWidget* context, const QVariant& value = {});
    // Closes every sheet of the window of `context` at once, without the exit motion:
    // an open one answers none, one already closing the value it was closed with.
    // The router does this when a page is replaced, so no sheet outlives its page.
    static void closeAllNow(const QWidget* context);

    ~ModalSheet() override;

    void closeWith(const QVariant& value = {});
    void dismiss() { closeWith(QVariant()); }
    bool isClosing() const { return closing_; }

    // A sheet whose content has work to finish before it goes (an order to cancel):
    // the user's ways to dismiss it (backdrop, drag, Escape, back) then leave it open
    // and call `handler`, which closes it with closeWith() when the work is done.
    void setDismissHandler(std::function<void()> handler) { dismissHandler_ = std::move(handler); }
    // What the user's ways to dismiss it do: the handler when set, else dismiss().
    void requestDismiss();

    QWidget* content() const { return content_; }
    QWidget* sheet() const;
    // Where the sheet rests when fully open, in the window's coordinates.
    QRect restingRect() const;

    // co_await sheet->result(): the value it closed with (none when dismissed).
    struct Outcome {
        bool done = false;
        QVariant value;
        std::coroutine_handle<> waiter;
    };
    class ResultAwaiter {
    public:
        explicit ResultAwaiter(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
        bool await_ready() const noexcept { return outcome_->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { outcome_->waiter = h; }
        QVariant await_resume() const { return outcome_->value; }

    private:
        std::shared_ptr<Outcome> outcome_;
    };
    ResultAwaiter result() const { return ResultAwaiter(outcome_); }

signals:
    void finished(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Frame;
    friend class Frame;

    ModalSheet(QWidget* window, QWidget* content, HeightFor heightFor);
    void relayout();
    void finish(const QVariant& value);
    void dragStart(double globalY);
    void dragMove(double globalY);
    void dragEnd();

    QPointer<QWidget> window_;
    QWidget* content_;
    HeightFor heightFor_;
    Frame* frame_;
    ViewAnimation* open_;  // 0 hidden .. 1 fully open
    FocusTrap* trap_;
    std::shared_ptr<Outcome> outcome_;
    QVariant closeValue_;
    std::function<void()> dismissHandler_;
    bool closing_ = false;
    bool backdropPressed_ = false;
    bool dragging_ = false;
    double dragStartY_ = 0;
    double dragStartOpen_ = 1;
    double lastY_ = 0;
    qint64 lastMs_ = 0;
    double velocity_ = 0;  // px/s, positive downwards
};

}  // namespace nimbara
