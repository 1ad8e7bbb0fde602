#pragma once

#include <QWidget>

namespace nimbara {

class GapColumn;
class TwoPaneLayout;

// A page body: lead, body, two panes (start, end) and an optional footer, 16 apart.
// The footer sits at the left, at most 340 wide.
class SectionedPageLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFooterMaxWidth = 340;

    struct Sections {
        QWidget* lead = nullptr;
        QWidget* body = nullptr;
        QWidget* endPane = nullptr;
        QWidget* startPane = nullptr;
        QWidget* footer = nullptr;  // optional
    };

    explicit SectionedPageLayout(const Sections& sections, QWidget* parent = nullptr);

    GapColumn* column() const { return column_; }
    TwoPaneLayout* panes() const { return panes_; }

private:
    GapColumn* column_;
    TwoPaneLayout* panes_;
};

}  // namespace nimbara
