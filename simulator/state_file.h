#pragma once

#include <QString>

namespace nimbara::sim {

struct ServiceState;

// The demo service's memory across restarts: the accounts with their sessions,
// devices, memberships, wallets and ratings, the orders and payments, tickets,
// notices and commissions, in one JSON document written through the atomic-write
// helper. Plans, servers, legal texts and the referral rule are the simulator's own
// and are not kept.
class StateFile {
public:
    explicit StateFile(QString path) : path_(std::move(path)) {}

    // Reads the file into `state` when there is one; false (with `why`) when it could
    // not be read, and then the file is set aside as "<path>.unreadable".
    bool load(ServiceState& state, QString* why) const;
    // Empty when written, else why not.
    QString save(const ServiceState& state) const;

private:
    QString path_;
};

}  // namespace nimbara::sim
