/*
 * Finds the application's bundle directory and reads its info values once, when the Bundle is
 * made; later look-ups use that copy.
 */
#include "host/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nimbara {

Bundle Bundle::at(const QString& directory) {
    Bundle b;
    b.path_ = QDir::cleanPath(directory);
    QFile f(b.path_ + QStringLiteral("/Contents/Info.json"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (parsed.is_object()) b.info_ = std::move(parsed);
    }
    return b;
}

Bundle Bundle::forExecutable(const QString& executablePath) {
    QDir dir = QFileInfo(executablePath).absoluteDir();
    // Each cdUp() moves `dir`, so the order counts: from /opt/Nimbara.app/Contents/MacOS it steps
    // to Contents, then to /opt/Nimbara.app, which is the bundle.
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents") && dir.cdUp())
        return at(dir.absolutePath());
    return at(QFileInfo(executablePath).absolutePath());
}

const Bundle& Bundle::main() {
    // The first call fixes the answer for the process, so it must come after the application
    // object is made.
    static const Bundle bundle = forExecutable(QCoreApplication::applicationFilePath());
    return bundle;
}

std::optional<QString> Bundle::infoText(const QString& key) const {
    const auto it = info_.find(key.toStdString());
    if (it == info_.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace nimbara
