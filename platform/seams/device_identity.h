#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace nimbara {

// Who this computer is, as the service's device list shows it: the hardware model
// name, a stable identifier of the machine and the system version.
class DeviceIdentity {
public:
    struct Info {
        QString name;
        QString serial;
        QString system;
    };

    virtual ~DeviceIdentity() = default;
    // May throw when the platform cannot be read at all.
    virtual Info read() = 0;

    static std::shared_ptr<DeviceIdentity> createDefault();
};

// Linux: the DMI product name, an app-specific hash of the machine id (the raw id
// never leaves the machine) and "linux <major>.<minor>" of the running kernel. Each
// part that cannot be read falls back on its own ("Unknown Device", "unknown").
class LinuxDeviceIdentity final : public DeviceIdentity {
public:
    struct Sources {
        QString productNameFile = QStringLiteral("/sys/class/dmi/id/product_name");
        QStringList machineIdFiles = {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
        QString kernelRelease;  // empty: the running kernel's
    };

    LinuxDeviceIdentity();
    explicit LinuxDeviceIdentity(Sources sources);
    Info read() override;

    // A UUID derived from the 32-hex-digit machine id and this application's own id,
    // or an empty text when `machineId` is not a machine id.
    static QString appSpecificId(const QByteArray& machineId);
    // "6.1.0-18-amd64" gives "linux 6.1"; empty when the text has no major.minor.
    static QString systemFromKernelRelease(const QString& release);

private:
    Sources sources_;
};

}  // namespace nimbara
