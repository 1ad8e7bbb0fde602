#pragma once

#include <QWidget>

namespace nimbara {

class TextLabel;

// A label (2 parts of the width) and a value text or view (3 parts), top-aligned.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, QWidget* valueView = nullptr, QWidget* parent = nullptr);

    TextLabel* labelText() const { return label_; }
    TextLabel* valueText() const { return value_; }  // none when a value view is given
    QWidget* valueView() const { return valueView_; }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    TextLabel* label_;
    TextLabel* value_ = nullptr;
    QWidget* valueView_;
};

}  // namespace nimbara
