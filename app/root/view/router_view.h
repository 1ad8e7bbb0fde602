#pragma once

#include "app/root/view/route_definition.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace nimbara {

class ViewAnimation;

// The root navigator's view: the router's pages stacked over each other, each
// filling the view. A page comes in and goes out with its route's transition
// (300 ms); pages it covers keep their state and are hidden once covered.
class RouterView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTransitionMs = 300;

    explicit RouterView(QWidget* parent = nullptr);
    ~RouterView() override;

    // Puts `page` on top; `done` runs once it has fully come in.
    void enter(QWidget* page, PageTransition transition, std::function<void()> done = {});
    // Runs the exit of the topmost `page`, then deletes it; `done` runs after.
    void leave(QWidget* page, PageTransition transition, std::function<void()> done = {});
    // Deletes `page` at once, wherever it is in the stack.
    void removeNow(QWidget* page);

    // Bottom first.
    std::vector<QWidget*> pages() const;
    QWidget* topPage() const;
    bool isTransitioning() const { return !running_.empty(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Running {
        QPointer<QWidget> page;
        PageTransition transition;
        ViewAnimation* animation;
    };
    void place(QWidget* page, PageTransition transition, double progress);
    void settle(QWidget* page);
    void hideCovered();
    void finishRunning(QWidget* page);

    std::vector<QPointer<QWidget>> pages_;
    std::vector<Running> running_;
};

}  // namespace nimbara
