#pragma once

#include "app/connection/picker/latency_sweep.h"

#include <QWidget>

#include <optional>

namespace nimbara {

class LoadingSpinner;

// A small signal badge for a latency sweep: a spinner until a result is in, then
// the signal bars with the best latency.
class LatencyBadge : public QWidget {
    Q_OBJECT
public:
    explicit LatencyBadge(QWidget* parent = nullptr);
    void setSweep(std::optional<LatencySweep> sweep);
    LatencySweep::Look look() const { return LatencySweep::look(sweep_); }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();
    std::optional<LatencySweep> sweep_;
    LoadingSpinner* spinner_;
};

}  // namespace nimbara
