#pragma once

#include <QString>

#include <stdexcept>

namespace nimbara {

// A ticket the service did not take: what() is the service's message, or the local
// failure's ("Request timeout", "Network error: ...", "Authentication required").
class TicketRequestError : public std::runtime_error {
public:
    explicit TicketRequestError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace nimbara
