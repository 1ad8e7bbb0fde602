#include "platform/seams/device_identity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace nimbara {

namespace {
// This application's own id: machine ids hashed with it cannot be matched with
// what other programs derive from the same machine id.
constexpr char kApplicationId[] = "6e1b5d0c4a9f4e27b3c8d25f71a0e9c4";

QByteArray readTrimmed(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(4096).trimmed();
}
}  // namespace

std::shared_ptr<DeviceIdentity> DeviceIdentity::createDefault() { return std::make_shared<LinuxDeviceIdentity>(); }

LinuxDeviceIdentity::LinuxDeviceIdentity() = default;
LinuxDeviceIdentity::LinuxDeviceIdentity(Sources sources) : sources_(std::move(sources)) {}

QString LinuxDeviceIdentity::appSpecificId(const QByteArray& machineId) {
    // 32 hexadecimal digits, checked by hand: a regular expression engine here would
    // be loaded and compiled on the way to the first frame.
    const QString text = QString::fromLatin1(machineId.trimmed());
    if (text.size() != 32) return {};
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return {};
    // HMAC-SHA256 keyed with the machine id over the application id, shaped as a
    // version 4 UUID (the systemd scheme for app-specific machine ids).
    QByteArray bytes = QMessageAuthenticationCode::hash(QByteArray::fromHex(kApplicationId),
                                                        QByteArray::fromHex(text.toLatin1()),
                                                        QCryptographicHash::Sha256)
                           .left(16);
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    const QString h = QString::fromLatin1(bytes.toHex()).toUpper();
    return h.mid(0, 8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' + h.mid(20, 12);
}

QString LinuxDeviceIdentity::systemFromKernelRelease(const QString& release) {
    // "<major>.<minor>" at the start, read by hand (see appSpecificId).
    const QString text = release.trimmed();
    auto digits = [&text](qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
        return end;
    };
    const qsizetype majorEnd = digits(0);
    if (majorEnd == 0 || majorEnd >= text.size() || text[majorEnd] != u'.') return {};
    const qsizetype minorEnd = digits(majorEnd + 1);
    if (minorEnd == majorEnd + 1) return {};
    return QStringLiteral("linux ") + QString::number(text.left(majorEnd).toInt()) + u'.' +
           QString::number(text.mid(majorEnd + 1, minorEnd - majorEnd - 1).toInt());
}

DeviceIdentity::Info LinuxDeviceIdentity::read() {
    Info info;
    info.name = QString::fromUtf8(readTrimmed(sources_.productNameFile));
    if (info.name.isEmpty()) info.name = QStringLiteral("Unknown Device");

    for (const QString& path : sources_.machineIdFiles) {
        info.serial = appSpecificId(readTrimmed(path));
        if (!info.serial.isEmpty()) break;
    }
    if (info.serial.isEmpty()) info.serial = QStringLiteral("unknown");

    const QString release = sources_.kernelRelease.isEmpty() ? QSysInfo::kernelVersion() : sources_.kernelRelease;
    info.system = systemFromKernelRelease(release);
    if (info.system.isEmpty()) info.system = QStringLiteral("unknown");
    return info;
}

}  // namespace nimbara
