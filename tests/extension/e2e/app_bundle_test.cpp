// The application bundle the build lays out: the host's packaging check finds the
// extension in it under the identifier the host derives, and the extension carries
// its executable, the engine and every rule set of assets/rules.
#include "host/bundle.h"
#include "host/packaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AppBundle, HoldsHollowgateWhereThePackagingCheckLooks) {
    Packaging packaging(Bundle::at(QStringLiteral(NIMBARA_APP_BUNDLE_DIR)));
    EXPECT_EQ(packaging.bundle().identifier(), QStringLiteral(NIMBARA_APP_BUNDLE_ID));
    ASSERT_TRUE(packaging.isSystemExtensionMode());
    EXPECT_EQ(packaging.distributionChannel(), QStringLiteral("direct"));

    const QString extensionPath = packaging.sysexBundlePath();
    const Bundle extension = Bundle::at(extensionPath);
    EXPECT_EQ(extension.identifier(), packaging.sysexProviderBundleId());
    EXPECT_EQ(extension.identifier(), QStringLiteral(NIMBARA_HOLLOWGATE_BUNDLE_ID));
    ASSERT_EQ(extension.infoText(QStringLiteral("CFBundleExecutable")), QStringLiteral("hollowgate"));
    EXPECT_TRUE(QFileInfo(extensionPath + "/Contents/MacOS/hollowgate").isExecutable());
    EXPECT_TRUE(QFileInfo::exists(extensionPath + "/Contents/Frameworks/libkestrune.so"));
}

TEST(AppBundle, HollowgateCarriesEveryRuleSetOfTheAssets) {
    const QString bundled = QStringLiteral(NIMBARA_HOLLOWGATE_BUNDLE_DIR "/Contents/Resources/rules");
    const QDir assets(QStringLiteral(NIMBARA_RULE_SETS_DIR));
    const QStringList names = assets.entryList({QStringLiteral("*.srs")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFileInfo::exists(bundled + "/" + name));
        EXPECT_EQ(contentOf(bundled + "/" + name), contentOf(assets.filePath(name)));
    }
}

}  // namespace
}  // namespace nimbara
