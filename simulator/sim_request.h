#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace nimbara::sim {

using Json = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as it came off the wire.
struct SimRequest {
    QString method;      // upper case
    QString target;      // as sent, with the query
    QString path;        // without the query, still percent-encoded
    QString query;       // without "?"
    HeaderList headers;  // in wire order, names as sent
    QByteArray body;
    QMap<QString, QString> params;  // path parameters of the matched route, decoded
    int connectionId = 0;
    bool bodyTruncated = false;  // a captured copy whose body was cut at the capture limit

    // The value of the first header of that name (any case), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The bearer token of the "Authorization" header, or nothing.
    std::optional<QString> bearerToken() const;
    // The body as JSON, or nothing when it is none.
    std::optional<Json> json() const;
    // Bytes of the wire (header names and values, bodies) as text: UTF-8 where it is,
    // U+FFFD for every byte that is not, so any request can be reported as JSON.
    static QString lossyText(const QByteArray& bytes);
};

}  // namespace nimbara::sim
