#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

class QLabel;
class QVBoxLayout;

namespace nimbara::netext {

class NetextClient;

// Lists the extensions waiting for the user's approval, each with the application
// that asks for it and both their paths, and offers Allow and Deny. Follows the
// daemon's list as it changes; closes once the last one was decided here.
class ApprovalWindow : public QWidget {
    Q_OBJECT
public:
    // `client`: a control client of the daemon, kept by the caller.
    explicit ApprovalWindow(NetextClient& client, QWidget* parent = nullptr);

    // The activations on show, by their key.
    QList<qint64> shown() const { return shown_; }

signals:
    // After each reading of the daemon's list (or the failure to read it).
    void refreshed();

private:
    void refresh();
    void showActivations(const nlohmann::ordered_json& activations);
    void showMessage(const QString& text);
    void clearList();
    void decide(qint64 activation, bool allow);

    NetextClient& client_;
    QLabel* heading_ = nullptr;
    QLabel* intro_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QList<qint64> shown_;
    bool decidedHere_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    QTimer retry_;
};

}  // namespace nimbara::netext
