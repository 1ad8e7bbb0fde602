#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace nimbara {

// Keeps the keyboard inside a modal layer drawn over its window (a sheet, a dialog
// on a barrier) while that layer is the window's top one: Tab and Backtab cycle
// through the layer's controls, and focus that lands under it is taken back. When
// the layer lets go, the focus returns to where it was when the layer took it.
class FocusTrap : public QObject {
    Q_OBJECT
public:
    // A child of `layer`, a direct child of its window.
    explicit FocusTrap(QWidget* layer);
    ~FocusTrap() override;

    // Takes the focus into the layer, remembering where it was. Once engaged, again
    // changes nothing.
    void engage();
    // Gives the focus back: to where it was, or to the layer now on top.
    void release();
    bool isEngaged() const { return engaged_; }

    // Moves the focus to the layer's next (or previous) control, wrapping around;
    // for the layer's focusNextPrevChild. False when not engaged.
    bool cycle(bool next);

    // The engaged trap of the window's topmost layer, or none.
    static FocusTrap* top(const QWidget* window);

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    bool holds(const QWidget* widget) const;

    QWidget* layer_;
    QPointer<QWidget> previous_;
    QMetaObject::Connection watch_;
    bool engaged_ = false;
};

}  // namespace nimbara
