#pragma once

#include <QWidget>

namespace nimbara {

// Three views in a column, 16 apart: the first left-aligned (right-aligned in a
// right-to-left layout) and at most 540 wide, the other two at full width.
class SectionStack : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeadMaxWidth = 540;
    static constexpr int kGap = 16;

    SectionStack(QWidget* lead, QWidget* middle, QWidget* last, QWidget* parent = nullptr);
};

}  // namespace nimbara
