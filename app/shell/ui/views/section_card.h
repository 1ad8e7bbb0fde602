#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLayout;

namespace nimbara {

class IconView;
class TextLabel;

// A bordered card with a header (optional icon and title), a divider and a column of
// children centred below it; without a title or an icon, only the children.
class SectionCard : public QWidget {
    Q_OBJECT
public:
    SectionCard(const QString& title, const QList<QWidget*>& children, std::optional<IconGlyph> icon = std::nullopt,
                QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QWidget* header_;
    IconView* icon_ = nullptr;
    TextLabel* title_;
    QWidget* divider_;
    QLayout* body_;
};

}  // namespace nimbara
