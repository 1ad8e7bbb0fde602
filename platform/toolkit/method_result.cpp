/*
 * Builds the outcome of a method call and prints it. Success is simply the absence of an error:
 * success() fills the value and leaves the error empty, while the failure factories all pass
 * through fromError(), which leaves the value at its default.
 */
#include "platform/toolkit/method_result.h"

#include <ostream>

namespace nimbara {

MethodResult MethodResult::success(EncodableValue value) {
    MethodResult r;
    r.value_ = std::move(value);
    return r;
}

MethodResult MethodResult::fromError(ChannelError error) {
    MethodResult r;
    r.error_ = std::move(error);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, EncodableValue details) {
    return fromError(ChannelError::error(std::move(code), std::move(message), std::move(details)));
}

MethodResult MethodResult::notImplemented() { return fromError(ChannelError::notImplemented()); }

MethodResult MethodResult::missingHandler(const QString& channel) {
    return fromError(ChannelError::missingHandler(channel));
}

MethodResult::Kind MethodResult::kind() const {
    if (!error_) return Kind::Success;
    // Maps the stored error's own kind onto this class's enum, which has Success as an extra case.
    switch (error_->kind) {
        case ChannelError::Kind::Error: return Kind::Error;
        case ChannelError::Kind::NotImplemented: return Kind::NotImplemented;
        case ChannelError::Kind::MissingHandler: return Kind::MissingHandler;
    }
    return Kind::Error;
}

void PrintTo(const MethodResult& result, std::ostream* os) {
    if (const ChannelError* e = result.failure()) {
        // Indexed by the numeric value of the error's kind, so the names must stay in that enum's
        // order.
        const char* kinds[] = {"error", "notImplemented", "missingHandler"};
        *os << kinds[static_cast<int>(e->kind)] << "(" << e->code.toStdString() << ", " << e->message.toStdString()
            << ", ";
        PrintTo(e->details, os);
        *os << ")";
    } else {
        *os << "success(";
        PrintTo(result.value(), os);
        *os << ")";
    }
}

}  // namespace nimbara
