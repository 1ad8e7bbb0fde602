/*
 * Checks how LinuxDeviceIdentity turns a product name file, machine id files and a kernel release
 * string into a name, a serial and a system. The static conversions are tested on plain text; the
 * fixture points read() at files in a temporary directory, so those results do not depend on the
 * machine. A conversion answers unusable text with an empty string, where read() gives a fallback
 * instead.
 */
#include "platform/seams/device_identity.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {
const QByteArray kMachineId = "0123456789abcdef0123456789abcdef";

class DeviceIdentityTest : public ::testing::Test {
protected:
    // Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // These files need not exist: each test writes only those it wants found. The machine id files
    // are listed in order of preference.
    LinuxDeviceIdentity::Sources sources() {
        LinuxDeviceIdentity::Sources s;
        s.productNameFile = dir.path() + "/product_name";
        s.machineIdFiles = {dir.path() + "/machine-id", dir.path() + "/dbus-machine-id"};
        s.kernelRelease = "6.1.0-18-amd64";
        return s;
    }
    QTemporaryDir dir;
};
}  // namespace

TEST(DeviceIdentitySerial, IsAnAppSpecificUuidNeverTheRawId) {
    // Known answer: HMAC-SHA256 keyed with the machine id over the application id,
    // first 16 bytes shaped as a version 4 UUID.
    const QString serial = LinuxDeviceIdentity::appSpecificId(kMachineId);
    EXPECT_EQ(serial, "301A39CF-D218-44F1-96C7-6E10D1DDA48B");
    EXPECT_EQ(LinuxDeviceIdentity::appSpecificId(kMachineId + "\n"), serial);
    EXPECT_EQ(LinuxDeviceIdentity::appSpecificId(kMachineId.toUpper()), serial);
    // The hyphens go first, or they would hide a raw id that had merely been split into groups.
    EXPECT_FALSE(QString(serial).remove(u'-').contains(QString::fromLatin1(kMachineId), Qt::CaseInsensitive));

    const QString other = LinuxDeviceIdentity::appSpecificId("fedcba9876543210fedcba9876543210");
    EXPECT_NE(other, "301A39CF-D218-44F1-96C7-6E10D1DDA48B");
    // The third group must open with the version, 4, and the fourth with the variant, 8, 9, A or
    // B; in the serial above these are the 4 of 44F1 and the 9 of 96C7.
    static const QRegularExpression uuid4("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    EXPECT_TRUE(uuid4.match(other).hasMatch()) << other.toStdString();
}

TEST(DeviceIdentitySerial, SomethingElseThanAMachineIdGivesNothing) {
    // Nothing at all, a word, 16 digits instead of 32, and 32 characters of which the last, g, is
    // no hex digit.
    for (const QByteArray& text : {QByteArray(""), QByteArray("uninitialized"), QByteArray("0123456789abcdef"),
                                   QByteArray("0123456789abcdef0123456789abcdeg")}) {
        EXPECT_EQ(LinuxDeviceIdentity::appSpecificId(text), QString()) << text.constData();
    }
}

TEST(DeviceIdentitySystem, KernelReleaseGivesMajorAndMinor) {
    // The parts are whole numbers, not a decimal fraction: 6.10 must not shrink to 6.1. A release
    // without a minor part gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "linux 6.1"},
        {"5.15.153.1-microsoft-standard-WSL2", "linux 5.15"},
        {"6.10", "linux 6.10"},
        {"6", ""},
        {"", ""},
        {"unknown", ""},
    };
    for (const auto& [release, system] : cases)
        EXPECT_EQ(LinuxDeviceIdentity::systemFromKernelRelease(release), QString(system)) << release;
}

TEST_F(DeviceIdentityTest, ReadsModelSerialAndSystem) {
    write("product_name", "ThinkPad X1 Carbon Gen 11\n");
    write("machine-id", kMachineId + "\n");
    const auto info = LinuxDeviceIdentity(sources()).read();
    EXPECT_EQ(info.name, "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(info.serial, "301A39CF-D218-44F1-96C7-6E10D1DDA48B");
    EXPECT_EQ(info.system, "linux 6.1");
}

TEST_F(DeviceIdentityTest, FallsBackToTheSecondMachineIdFile) {
    // This file exists but holds no machine id, so finding a file must not end the search.
    write("machine-id", "uninitialized\n");
    write("dbus-machine-id", kMachineId);
    EXPECT_EQ(LinuxDeviceIdentity(sources()).read().serial, "301A39CF-D218-44F1-96C7-6E10D1DDA48B");
}

TEST_F(DeviceIdentityTest, EachMissingPartFallsBackOnItsOwn) {
    auto s = sources();
    s.kernelRelease = "weird";
    // Blanks count as no name, and no machine id file is written, so all three parts fall back in
    // one read.
    write("product_name", "  \n");
    const auto info = LinuxDeviceIdentity(s).read();
    EXPECT_EQ(info.name, "Unknown Device");
    EXPECT_EQ(info.serial, "unknown");
    EXPECT_EQ(info.system, "unknown");
}

TEST(DeviceIdentityDefault, ReadsThisMachineWithoutFailing) {
    const auto info = DeviceIdentity::createDefault()->read();
    EXPECT_FALSE(info.name.isEmpty());
    EXPECT_FALSE(info.serial.isEmpty());
    // Either form passes, because the kernel release of the machine running the test is not known
    // here.
    EXPECT_TRUE(info.system.startsWith("linux ") || info.system == "unknown") << info.system.toStdString();
}
