/*
 * Implements a value that holds one of several types, and a map that remembers insertion order.
 * The map keeps its entries in sequence and an index from key to position, and both must change
 * together. The typed accessors read the stored alternative without converting between kinds, and
 * the debug text walks lists and maps recursively.
 */
#include "platform/toolkit/encodable_value.h"

#include <QStringList>

#include <cmath>
#include <ostream>

namespace nimbara {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    // Going through set() means a repeated key keeps its first position and takes its last value.
    for (const auto& [key, value] : entries) set(key, value);
}

// The reference may not survive a later insertion or removal.
EncodableValue& EncodableMap::set(const QString& key, EncodableValue value) {
    auto it = index_.constFind(key);
    if (it != index_.constEnd()) {
        auto& slot = entries_[*it].second;
        slot = std::move(value);
        return slot;
    }
    // Must run before the append, while the size is still the new entry's position.
    index_.insert(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
}

const EncodableValue* EncodableMap::find(const QString& key) const {
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_[*it].second;
}

bool EncodableMap::remove(const QString& key) {
    auto it = index_.constFind(key);
    if (it == index_.constEnd()) return false;
    const std::size_t at = *it;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.remove(key);
    // Entries behind the gap moved up by one: removing a from a, b, c (0, 1, 2) leaves b at 0 and
    // c at 1. This visits the whole index.
    for (auto& position : index_)
        if (position > at) --position;
    return true;
}

// Order counts: the same pairs inserted in another order compare unequal. The index follows from
// the entries and needs no comparison.
bool EncodableMap::operator==(const EncodableMap& other) const { return entries_ == other.entries_; }

// Keeps the 64-bit type even for small numbers: int64(5) gives none from asInt32() but 5 from
// asInt().
EncodableValue EncodableValue::int64(std::int64_t value) {
    EncodableValue v;
    v.data_ = value;
    return v;
}

// A stored integer 1 is not taken as true; it answers none.
std::optional<bool> EncodableValue::asBool() const {
    if (auto* v = std::get_if<bool>(&data_)) return *v;
    return std::nullopt;
}

std::optional<std::int32_t> EncodableValue::asInt32() const {
    if (auto* v = std::get_if<std::int32_t>(&data_)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> EncodableValue::asInt() const {
    if (auto* v = std::get_if<std::int32_t>(&data_)) return *v;
    if (auto* v = std::get_if<std::int64_t>(&data_)) return *v;
    return std::nullopt;
}

// Integers are not widened, so a stored 3 answers none here.
std::optional<double> EncodableValue::asDouble() const {
    if (auto* v = std::get_if<double>(&data_)) return *v;
    return std::nullopt;
}

std::optional<QString> EncodableValue::asString() const {
    if (auto* v = std::get_if<QString>(&data_)) return *v;
    return std::nullopt;
}

std::optional<QByteArray> EncodableValue::asBytes() const {
    if (auto* v = std::get_if<QByteArray>(&data_)) return *v;
    return std::nullopt;
}

const EncodableList* EncodableValue::asList() const { return std::get_if<EncodableList>(&data_); }
const EncodableMap* EncodableValue::asMap() const { return std::get_if<EncodableMap>(&data_); }
EncodableList* EncodableValue::asList() { return std::get_if<EncodableList>(&data_); }
EncodableMap* EncodableValue::asMap() { return std::get_if<EncodableMap>(&data_); }

const EncodableValue& EncodableValue::at(const QString& key) const {
    // One shared null that outlives the call, so lookups can be chained through missing keys
    // without a check at each step.
    static const EncodableValue null;
    const EncodableMap* map = asMap();
    if (!map) return null;
    const EncodableValue* found = map->find(key);
    return found ? *found : null;
}

namespace {
QString quoted(const QString& text) {
    QString out = text;
    // Backslashes go first; otherwise those added before quotes would be doubled as well.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
}  // namespace

QString EncodableValue::toDebugString() const {
    switch (type()) {
        case Type::Null: return QStringLiteral("null");
        case Type::Bool: return *asBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Type::Int32: return QString::number(*asInt32());
        // The suffix tells 5L from the 32-bit 5.
        case Type::Int64: return QString::number(*asInt()) + QLatin1Char('L');
        case Type::Double: {
            const double d = *asDouble();
            // 17 significant digits are enough to tell any two doubles apart. The ".0" makes 3.0
            // differ from the integer 3, while 1e+20, inf and nan stay as they are.
            QString text = QString::number(d, 'g', 17);
            if (std::isfinite(d) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
                text += QStringLiteral(".0");
            return text;
        }
        case Type::String: return quoted(*asString());
        case Type::Bytes: return QStringLiteral("bytes[") + QString::fromLatin1(asBytes()->toHex()) + QLatin1Char(']');
        case Type::List: {
            QStringList parts;
            for (const auto& item : *asList()) parts << item.toDebugString();
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Type::Map: {
            QStringList parts;
            for (const auto& [key, item] : *asMap()) parts << quoted(key) + QStringLiteral(": ") + item.toDebugString();
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
    }
    return {};
}

// GoogleTest finds this by name to print values in failure messages. Texts longer than 400
// characters are cut there.
void PrintTo(const EncodableValue& value, std::ostream* os) {
    const QString text = value.toDebugString();
    *os << (text.size() > 400 ? text.left(400) + QStringLiteral("...") : text).toStdString();
}

}  // namespace nimbara
