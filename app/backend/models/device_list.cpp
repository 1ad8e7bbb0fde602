/*
 * Reads the device list in either of its two shapes and, in the object shape, the device limit as
 * well. A malformed list fails the parse, while a malformed limit just means no limit.
 */
#include "app/backend/models/device_list.h"

#include "app/backend/models/model_fields.h"

#include <QRegularExpression>

namespace nimbara {

DeviceList DeviceList::parse(const Json& data) {
    DeviceList list;
    if (data.is_array()) {
        list.devices = fields::parseObjects<Device>(data, "Device", &Device::parse);
        return list;
    }
    // Data that is neither an array nor an object, null included, gives an empty list without a
    // limit.
    if (!data.is_object()) return list;
    if (const Json* devices = fields::find(data, "devices")) {
        if (!devices->is_array()) throw ModelParseError("Field \"devices\" must be an array");
        list.devices = fields::parseObjects<Device>(*devices, "Device", &Device::parse);
    }
    if (const Json* limit = fields::find(data, "device_limit")) list.deviceLimit = readLimit(*limit);
    return list;
}

std::optional<qint64> DeviceList::readLimit(const Json& value) {
    std::optional<qint64> limit;
    // A number 3.7 gives 3 and the text "5" gives 5, but the text "5.5" does not match and gives
    // no limit.
    if (value.is_number()) {
        limit = fields::truncateNumber(value);
    } else if (!value.is_null()) {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,18}$"));
        const QString text = fields::textForm(value);
        if (decimal.match(text).hasMatch()) limit = text.toLongLong();
    }
    // Zero and negative values count as no limit, so a limit that is set is at least 1.
    if (limit && *limit < 1) return std::nullopt;
    return limit;
}

}  // namespace nimbara
