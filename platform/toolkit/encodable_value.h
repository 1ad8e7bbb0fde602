#pragma once

// A value that travels over the toolkit's channels: null, bool, int32, int64, double,
// text, bytes, list, or a text-keyed map that keeps insertion order.
//
//   EncodableValue args = EncodableMap{{"config", jsonText}, {"retries", 3}};
//   EncodableValue list = EncodableList{1, "two", true};
//   std::optional<QString> type = event.at("type").asString();   // nullopt unless text
//   std::optional<qint64> n = value.asInt();                     // int32 or int64
//
// Reading never throws: typed getters answer nullopt (or nullptr for lists and maps)
// for another type, and at(key) answers null for a missing key or a non-map.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nimbara {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

// Text-keyed map in insertion order. Setting an existing key replaces its value in place.
// Lookups go through a hash index, so large decoded maps stay cheap.
class EncodableMap {
public:
    using Entry = std::pair<QString, EncodableValue>;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    // Inserts or replaces; answers the stored value.
    EncodableValue& set(const QString& key, EncodableValue value);
    const EncodableValue* find(const QString& key) const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    bool remove(const QString& key);

    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Order matters: two maps with the same entries in another order differ.
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> index_;
};

class EncodableValue {
public:
    enum class Type { Null, Bool, Int32, Int64, Double, String, Bytes, List, Map };

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    // A template so that pointers do not turn into bools.
    template <std::same_as<bool> B>
    EncodableValue(B value) : data_(static_cast<bool>(value)) {}
    // Integers of up to 32 bits become int32; wider ones int64. Unsigned 64-bit types
    // are refused at compile time (they may not fit).
    template <std::integral I>
        requires(!std::same_as<I, bool> && (sizeof(I) < 8 || std::is_signed_v<I>))
    EncodableValue(I value) {
        if constexpr (sizeof(I) < 4 || (sizeof(I) == 4 && std::is_signed_v<I>))
            data_ = static_cast<std::int32_t>(value);
        else
            data_ = static_cast<std::int64_t>(value);
    }
    EncodableValue(double value) : data_(value) {}
    EncodableValue(QString value) : data_(std::move(value)) {}
    EncodableValue(const char* utf8) : data_(QString::fromUtf8(utf8)) {}
    EncodableValue(const std::string& utf8) : data_(QString::fromStdString(utf8)) {}
    EncodableValue(QByteArray bytes) : data_(std::move(bytes)) {}
    EncodableValue(EncodableList list) : data_(std::move(list)) {}
    EncodableValue(EncodableMap map) : data_(std::move(map)) {}

    // Explicit int64 even for small numbers (the type survives the round trip).
    static EncodableValue int64(std::int64_t value);

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }

    std::optional<bool> asBool() const;
    std::optional<std::int32_t> asInt32() const;  // int32 only
    std::optional<std::int64_t> asInt() const;    // int32 or int64
    std::optional<double> asDouble() const;       // double only
    std::optional<QString> asString() const;
    std::optional<QByteArray> asBytes() const;
    const EncodableList* asList() const;
    const EncodableMap* asMap() const;
    EncodableList* asList();
    EncodableMap* asMap();

    // Member of a map; null when this is not a map or has no such key.
    const EncodableValue& at(const QString& key) const;

    // For logs and test failures, e.g. {"type": "status", "n": 3}.
    QString toDebugString() const;

    bool operator==(const EncodableValue& other) const { return data_ == other.data_; }

private:
    using Data = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString, QByteArray,
                              EncodableList, EncodableMap>;
    Data data_;
};

inline std::size_t EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline std::vector<EncodableMap::Entry>::const_iterator EncodableMap::end() const { return entries_.end(); }

// gtest and friends.
void PrintTo(const EncodableValue& value, std::ostream* os);

}  // namespace nimbara
