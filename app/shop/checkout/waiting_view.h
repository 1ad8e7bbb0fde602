#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace nimbara {

class LoadingSpinner;
class TextLabel;

// A centred spinner above up to three lines: a headline, a note and a countdown
// (each hidden while empty). The checkout's processing body is the spinner and one
// muted line; its waiting body has all three.
class WaitingView : public QWidget {
    Q_OBJECT
public:
    explicit WaitingView(QWidget* parent = nullptr);

    // `headline` muted when it is the only line.
    void setLines(const QString& headline, const QString& note = {}, const QString& countdown = {});
    QString headline() const;
    QString note() const;
    QString countdown() const;

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    LoadingSpinner* spinner_;
    TextLabel* headline_;
    TextLabel* note_;
    TextLabel* countdown_;
};

}  // namespace nimbara
