#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace nimbara {

class ApiProvider;
class ElidedLabel;
class LatencyBadge;
struct LatencySweep;

// The location row: "Server" and the zone (or "Smart Selection" with the latency
// badge); pressing it opens the server picker.
class NodeSummaryRow : public QWidget {
    Q_OBJECT
public:
    explicit NodeSummaryRow(std::function<void()> onPress, QWidget* parent = nullptr);
    void update(const ApiProvider* api, const std::optional<LatencySweep>& sweep);
    QString locationText() const;
    LatencyBadge* badge() const { return badge_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onPress_;
    QLabel* leading_;
    QLabel* caption_;
    QLabel* location_;
    LatencyBadge* badge_;
};

// The routing-mode info button; its tooltip names the current mode.
class RouteModeButton : public QWidget {
    Q_OBJECT
public:
    explicit RouteModeButton(std::function<void()> onOpen, QWidget* parent = nullptr);
    void update(bool global, bool changing);
    QToolButton* button() const { return button_; }

private:
    QToolButton* button_;
};

// One tile of the routing-mode chooser: a radio mark, the mode's title and, below
// it, its description; highlighted in the primary colour when selected.
class RouteModeOption : public QWidget {
    Q_OBJECT
public:
    RouteModeOption(const QString& title, const QString& description, bool selected, std::function<void()> onPress,
                    QWidget* parent = nullptr);
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool selected_;
    std::function<void()> onPress_;
};

// "Monthly Usage Limit: nG/mG" with an info button, shown only with the warning.
class UsageWarningRow : public QWidget {
    Q_OBJECT
public:
    explicit UsageWarningRow(std::function<void()> onInfo, QWidget* parent = nullptr);
    void update(const ApiProvider* api);
    QString text() const;

private:
    ElidedLabel* text_;
    QToolButton* info_;
};

// The strip for guest accounts with the "Create Account Now" pill.
class GuestUpgradeBanner : public QWidget {
    Q_OBJECT
public:
    explicit GuestUpgradeBanner(std::function<void()> onCreate, QWidget* parent = nullptr);
    void update(const ApiProvider* api);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
    QToolButton* pill_;
};

// Whole gigabytes of a byte count, remainder dropped, held within an int (the service's
// figure may be anything up to the 64-bit limit).
int wholeGigabytes(qint64 bytes);

}  // namespace nimbara
