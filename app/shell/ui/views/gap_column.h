#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace nimbara {

// Children in a column stretched to the full width, with an empty gap of `gap`
// (raw logical px) before every child but the first.
class GapColumn : public QWidget {
    Q_OBJECT
public:
    explicit GapColumn(const QList<QWidget*>& children = {}, double gap = 0, QWidget* parent = nullptr);

    void addChild(QWidget* child);
    double gap() const { return gap_; }
    const QList<QWidget*>& children() const { return children_; }

private:
    QVBoxLayout* layout_;
    QList<QWidget*> children_;
    double gap_;
};

}  // namespace nimbara
