#include "app/backend/api/session_ticket.h"

#include "app/backend/api/api_service.h"

namespace nimbara {

SessionTicket::SessionTicket(const ApiService& service, const QObject* owner)
    : service_(&service), owner_(owner), owned_(owner != nullptr), epoch_(service.sessionEpoch()) {}

bool SessionTicket::current() const {
    // The owner first: once it is gone nothing else is read.
    if (owned_ && !owner_) return false;
    return service_->sessionEpoch() == epoch_;
}

}  // namespace nimbara
