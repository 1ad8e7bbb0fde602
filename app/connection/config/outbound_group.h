#pragma once

#include <QString>
#include <QStringList>

namespace nimbara {

// A "selector" or "urltest" outbound and its member tags, in order.
struct OutboundGroup {
    QString tag;
    QString type;
    QStringList members;

    bool operator==(const OutboundGroup&) const = default;
};

}  // namespace nimbara
