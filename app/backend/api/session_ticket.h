#pragma once

#include <QPointer>
#include <QtGlobal>

class QObject;

namespace nimbara {

class ApiService;

// Taken before a wait by an operation that keeps account data after it:
//
//     const SessionTicket ticket = holder.sessionTicket();
//     const Json answer = co_await request;
//     if (!ticket) co_return;  // signed out, deleted or another account meanwhile
//
// The ticket is current while the session is the one it was taken in (the
// service's session epoch is unchanged) and, when it names an owner, while that
// owner exists. The service itself must outlive the operation (it lives for the
// process); an owner that may go away is named so the ticket can tell.
class SessionTicket {
public:
    explicit SessionTicket(const ApiService& service, const QObject* owner = nullptr);

    bool current() const;
    explicit operator bool() const { return current(); }

private:
    const ApiService* service_;
    QPointer<const QObject> owner_;
    bool owned_;
    quint64 epoch_;
};

}  // namespace nimbara
