#pragma once

#include <QWidget>

class QLabel;

namespace nimbara {

// "Status", the state text in large type, and the action text in small type.
class ConnectionStatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStatusPanel(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& state, const QString& action, const QColor& stateColour);
    QString stateText() const;
    QString actionText() const;

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
    QLabel* title_;
    QLabel* state_;
    QLabel* action_;
    QColor stateColour_;
};

}  // namespace nimbara
