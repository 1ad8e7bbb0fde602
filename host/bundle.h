#pragma once

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

namespace nimbara {

// The application bundle: "Nimbara.app/Contents/MacOS/nimbara" when installed, with
// the info values in "Contents/Info.json". An executable outside such a tree is its
// own bundle: its directory, with no info values.
class Bundle {
public:
    static const Bundle& main();
    static Bundle at(const QString& directory);
    static Bundle forExecutable(const QString& executablePath);

    QString path() const { return path_; }
    bool isValid() const { return !path_.isEmpty(); }
    // An info value when present; a text value only when it is a JSON string.
    std::optional<QString> infoText(const QString& key) const;
    QString identifier() const { return infoText(QStringLiteral("CFBundleIdentifier")).value_or(QString()); }

private:
    QString path_;
    nlohmann::ordered_json info_ = nlohmann::ordered_json::object();
};

}  // namespace nimbara
