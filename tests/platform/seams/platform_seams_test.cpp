// The small platform seams the settings holder and the start-up trace use.
#include "platform/seams/build_settings.h"
#include "platform/seams/dns_lookup.h"
#include "platform/seams/loopback_trust.h"
#include "platform/seams/package_info.h"
#include "platform/seams/platform_brightness.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/share_sheet.h"
#include "platform/seams/system_locale.h"
#include "platform/seams/url_launcher.h"

#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPalette>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace nimbara;

// The share sheet needs widgets, so the seams have no default for it: the host
// registers one, and asking before that is a programming error, not a crash.
TEST(PluginRegistry, ASeamWithoutADefaultMustBeRegistered) {
    struct SharedNothing final : ShareSheet {
        QCoro::Task<ShareStatus> share(QString, QString, QRect, QWidget*) override { co_return ShareStatus::unavailable; }
        QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile>, QString, QRect, QWidget*) override {
            co_return ShareStatus::unavailable;
        }
    };
    PluginRegistry::clear();
    EXPECT_THROW(plugin<ShareSheet>(), std::logic_error);
    auto registered = std::make_shared<SharedNothing>();
    registerPlugin<ShareSheet>(registered);
    EXPECT_EQ(&plugin<ShareSheet>(), registered.get());
    PluginRegistry::clear();
}

TEST(SystemLocaleSeam, PosixLocaleValuesGiveACode) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de_DE"},
        {"de_DE.UTF-8@euro", "de_DE"},
        {"sr_RS@latin", "sr_RS"},
        {"fil_PH", "fil_PH"},
        {"ja", "ja"},
        {"en-GB", "en_GB"},
        {"C", "en_US"},
        {"C.UTF-8", "en_US"},
        {"POSIX", "en_US"},
        {"", "en_US"},
    };
    for (const auto& [value, code] : cases) EXPECT_EQ(SystemLocale::codeFromPosixLocale(value), QString(code)) << value;
}

TEST(SystemLocaleSeam, TheTimeLocaleTellsWhetherTheClockHas24Hours) {
    const std::pair<const char*, bool> cases[] = {
        {"en_US.UTF-8", false}, {"en_GB.UTF-8", true}, {"de_DE.UTF-8@euro", true}, {"ko_KR", false},
        {"C.UTF-8", true},      {"POSIX", true},       {"", true},
    };
    for (const auto& [value, clock24] : cases) EXPECT_EQ(SystemLocale::uses24HourClockIn(value), clock24) << value;

    const QByteArray savedAll = qgetenv("LC_ALL"), savedTime = qgetenv("LC_TIME"), savedLang = qgetenv("LANG");
    qunsetenv("LC_ALL");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_TIME", "de_DE.UTF-8");  // a US English desktop with German times
    EXPECT_TRUE(SystemLocale::createDefault()->uses24HourClock());
    qputenv("LC_TIME", "");
    EXPECT_FALSE(SystemLocale::createDefault()->uses24HourClock());
    qputenv("LC_ALL", savedAll);
    qputenv("LC_TIME", savedTime);
    qputenv("LANG", savedLang);
}

TEST(SystemLocaleSeam, DefaultFollowsTheEnvironment) {
    const QByteArray savedAll = qgetenv("LC_ALL"), savedMessages = qgetenv("LC_MESSAGES"), savedLang = qgetenv("LANG");
    qunsetenv("LC_ALL");
    qputenv("LC_MESSAGES", "");
    qputenv("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(SystemLocale::createDefault()->localeCode(), "pt_BR");
    qputenv("LC_ALL", "tr_TR.UTF-8");
    EXPECT_EQ(SystemLocale::createDefault()->localeCode(), "tr_TR");
    qputenv("LC_ALL", savedAll);
    qputenv("LC_MESSAGES", savedMessages);
    qputenv("LANG", savedLang);
}

TEST(PackageInfoSeam, DefaultIsTheBuildsVersion) {
    const QString saved = BuildSettings::current().versionText;
    BuildSettings::current().versionText = "4.5.6";
    EXPECT_EQ(PackageInfo::createDefault()->versionText(), "4.5.6");
    BuildSettings::current().versionText = saved;
}

// The app sets its own palette for its theme; the "System" theme must still read the
// desktop's. Once the application palette is the app's, the seam answers from the
// palette the desktop had before it: a dark app palette over a light desktop is not
// a dark desktop, nor a light one over a dark desktop.
TEST(PlatformBrightnessSeam, DefaultAnswersForTheDesktopNotForTheAppsOwnPalette) {
    ASSERT_FALSE(QCoreApplication::testAttribute(Qt::AA_SetPalette));  // the desktop's palette is still the app's
    const QPalette desktop = QGuiApplication::palette();
    const bool desktopDark = desktop.color(QPalette::Window).lightness() < desktop.color(QPalette::WindowText).lightness();
    auto brightness = PlatformBrightness::createDefault();
    EXPECT_EQ(brightness->isDark(), desktopDark);

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));
    for (const QPalette& own : {dark, light, desktopDark ? light : dark}) {
        PlatformBrightness::keepDesktopPalette();  // as the app does before setting its own
        QGuiApplication::setPalette(own);
        EXPECT_EQ(brightness->isDark(), desktopDark);
        EXPECT_EQ(PlatformBrightness::createDefault()->isDark(), desktopDark);
    }
    QGuiApplication::setPalette(desktop);
}

// Loopback names never reach the system resolver (which would ask the network's
// name server for "eu.node.localhost"); the test builds' servers live there.
TEST(DnsLookupSeam, DefaultAnswersLoopbackNamesItself) {
    for (const char* name : {"localhost", "LocalHost.", "eu.node.localhost", "a.b.localhost."}) {
        const auto addresses = test::await(DnsLookup::createDefault()->lookup(name));
        ASSERT_FALSE(addresses.isEmpty()) << name;
        for (const auto& address : addresses) EXPECT_TRUE(address.isLoopback()) << name;
    }
}

TEST(DnsLookupSeam, DefaultFailsWithoutAName) {
    EXPECT_THROW(test::await(DnsLookup::createDefault()->lookup("")), DnsLookupError);
}

// The URL opener takes secure web links and mail only: a plain http link, a local file
// or any other scheme is neither offered nor opened.
TEST(UrlLauncherSeam, OpensHttpsAndMailOnly) {
    const auto launcher = nimbara::UrlLauncher::createDefault();
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        {"https://example.com/help", true},
        {"HTTPS://example.com/", true},
        {"mailto:support@example.com", true},
        {"https://api.whatsapp.com/?text=hi%20there", true},
        {"http://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tg://msg?text=hi", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(nimbara::test::await(launcher->canLaunch(QUrl(QString::fromLatin1(c.url)))), c.openable);
        // What may not be opened is refused before the desktop is asked.
        if (!c.openable) {
            EXPECT_FALSE(nimbara::test::await(launcher->launch(QUrl(QString::fromLatin1(c.url)))));
        }
    }
}

// The extra CA file is read at each call (each test's simulator has a CA of its own)
// and counts only when it holds a certificate; the system's roots come with it.
TEST(LoopbackTrustSeam, TheExtraCaJoinsTheSystemRootsWhileItsFileHoldsACertificate) {
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty()) GTEST_SKIP() << "the system has no root certificates";
    const BuildSettings saved = BuildSettings::current();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("extra-ca.pem"));
    auto writeFile = [&](const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    BuildSettings::current().extraCaFile.clear();
    EXPECT_FALSE(LoopbackTrust::hasExtraCa());
    EXPECT_TRUE(LoopbackTrust::rootsWithExtraCa().isEmpty());

    BuildSettings::current().extraCaFile = file;
    writeFile("no certificate here\n");
    EXPECT_TRUE(LoopbackTrust::hasExtraCa());
    EXPECT_TRUE(LoopbackTrust::rootsWithExtraCa().isEmpty());

    const QSslCertificate extra = system.last();
    writeFile(extra.toPem());
    const QList<QSslCertificate> roots = LoopbackTrust::rootsWithExtraCa();
    EXPECT_EQ(roots.size(), system.size() + 1);
    EXPECT_EQ(roots.mid(0, system.size()), system);
    EXPECT_EQ(roots.last(), extra);
    BuildSettings::current() = saved;
}
