#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nimbara {

// A shared defaults suite as one JSON object in the App Group container:
// <container>/Library/Preferences/<suite>.json (0600). Every read goes to the file, so
// writes of another process are seen at once; every write replaces the file atomically
// (a value the file already holds is not written again). A value whose write failed
// stays in this process's memory, is read from there, and goes with the next write.
class SharedDefaults {
public:
    // nullopt when the suite's container cannot be had.
    static std::optional<SharedDefaults> open(const QString& suiteName);

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // Each answers whether the file holds the change.
    bool setString(const QString& key, const QString& value);
    bool setBoolean(const QString& key, bool value);
    bool remove(const QString& key);
    // Writes what failed writes left in memory; answers whether the file holds every value.
    bool synchronize();

    QString filePath() const { return file_; }

private:
    explicit SharedDefaults(QString file) : file_(std::move(file)) {}
    // The file, with what failed writes left in memory over it.
    nlohmann::ordered_json read() const;
    // `value` nothing: the key goes.
    bool change(const std::string& key, std::optional<nlohmann::ordered_json> value);
    bool write(const nlohmann::ordered_json& all) const;
    QString file_;
};

}  // namespace nimbara
