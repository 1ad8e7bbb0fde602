#pragma once

// Envelopes of method channels and event streams, built on StandardMessageCodec.
//
//   QByteArray call = StandardMethodCodec::encodeMethodCall({"setTitle", "Nimbara"});
//   QByteArray ok = StandardMethodCodec::encodeSuccessEnvelope(true);
//   std::optional<MethodResult> r = StandardMethodCodec::decodeEnvelope(ok);   // nullopt: malformed
//
// Call:  text value (method name), then the arguments value.
// Reply: one byte, then 0 success: value | 1 error: text code, text message, details value
//        | 2 not implemented: nothing.
// An empty reply never comes from this codec: the messenger uses it for "no handler".

#include "platform/toolkit/encodable_value.h"
#include "platform/toolkit/method_call.h"
#include "platform/toolkit/method_result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nimbara {

class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes, QString* why = nullptr);

    static QByteArray encodeSuccessEnvelope(const EncodableValue& value);
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message = {},
                                          const EncodableValue& details = {});
    static QByteArray encodeNotImplementedEnvelope();
    // Success, error or not implemented; nullopt for anything malformed (empty included).
    static std::optional<MethodResult> decodeEnvelope(const QByteArray& bytes, QString* why = nullptr);
};

}  // namespace nimbara
