#pragma once

#include <QWidget>

namespace nimbara {

class TextLabel;

// A section heading: a short vertical accent bar (secondary to primary) and the title.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& title, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }

protected:
    bool event(QEvent* event) override;

private:
    class Bar;
    void restyle();

    QWidget* bar_;
    TextLabel* title_;
};

}  // namespace nimbara
