#include "app/account/screens/details/account_details_format.h"

#include <QStringList>

namespace nimbara {

QString AccountDetailsFormat::maskedUserId(const QString& id) {
    if (!id.contains(u'-')) return id;
    const QStringList parts = id.split(u'-');
    if (parts.size() < 5) return id;
    return parts.at(0) + QStringLiteral("-****-") + parts.at(4);
}

QString AccountDetailsFormat::registeredText(const std::optional<QString>& date) {
    if (!date || date->isEmpty()) return QStringLiteral("-");
    return date->left(20);
}

}  // namespace nimbara
