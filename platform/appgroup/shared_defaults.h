#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace nimbara {

// A shared defaults suite as one JSON object in the App Group container:
// <container>/Library/Preferences/<suite>.json (0600). Every read goes to the file, so
// writes of another process are seen at once; every write replaces the file atomically
// (a value the file already holds is not written again).
class SharedDefaults {
public:
    // nullopt when the suite's container cannot be had.
    static std::optional<SharedDefaults> open(const QString& suiteName);

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    bool setString(const QString& key, const QString& value);
    bool setBoolean(const QString& key, bool value);
    bool remove(const QString& key);
    // Writes are immediate; kept for the callers that ask for it.
    bool synchronize() const { return true; }

    QString filePath() const { return file_; }

private:
    explicit SharedDefaults(QString file) : file_(std::move(file)) {}
    nlohmann::ordered_json read() const;
    bool write(const nlohmann::ordered_json& all) const;
    QString file_;
};

}  // namespace nimbara
