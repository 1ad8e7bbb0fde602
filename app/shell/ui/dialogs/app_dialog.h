#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QVariant>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QSpacerItem;

namespace nimbara {

class DialogAction;
class ElidedLabel;
class IconView;

// The app's dialog: a sheet 0.7 of the window high with a handle, a header (icon and
// one-line title), the content filling the middle and an action bar with one action,
// optionally led by a second, quieter one (a "Cancel") as wide as its label.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightFactor = 0.7;

    AppDialog(const QString& title, IconGlyph icon, QWidget* content, DialogAction* action,
              std::optional<QColor> accent = std::nullopt, QWidget* parent = nullptr);

    // The sheet's height for a window of `window` size.
    static int heightFor(QSize window);

    ElidedLabel* titleLabel() const { return title_; }
    QWidget* content() const { return content_; }
    DialogAction* action() const { return action_; }
    // Puts `action` before the main one: as wide as its label needs, the main action
    // taking the rest of the bar.
    void setLeadingAction(DialogAction* action);
    DialogAction* leadingAction() const { return leading_; }
    QColor accent() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Handle;
    class ActionBar;
    void restyle();

    std::optional<QColor> accent_;
    QSpacerItem* aboveHandle_;
    QWidget* handle_;
    QSpacerItem* belowHandle_;
    QWidget* header_;
    IconView* icon_;
    QSpacerItem* iconGap_;
    ElidedLabel* title_;
    QSpacerItem* belowHeader_;
    QWidget* divider_;
    QWidget* content_;
    ActionBar* actionBar_;
    DialogAction* action_;
    DialogAction* leading_ = nullptr;
};

// Presents an AppDialog as a modal sheet over the window of `context`; completes
// with the value it is closed with (none when dismissed). Actions close it with
// ModalSheet::closeTop(context, value).
QCoro::Task<QVariant> showAppDialog(QWidget* context, QString title, IconGlyph icon, QWidget* content,
                                    DialogAction* action, std::optional<QColor> accent = std::nullopt,
                                    DialogAction* leading = nullptr);

}  // namespace nimbara
