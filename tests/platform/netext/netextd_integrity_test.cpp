// The extension that starts is the one the user allowed: its program lies inside its
// bundle, and an extension serves the application whose activation was allowed. Other
// same-uid programs may claim any application id; they get a new approval at most.
#include "platform/netext/daemon_peer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;
const char* const kExtension = "com.torvane.nimbara.direct.hollowgate";

// Another application bundle under the install root whose extension carries the same
// identifier; its program leaves a mark when it runs.
QString otherApplication(PrivateDaemon& daemon, QString* marker) {
    const QString app = daemon.root + "/Applications/Other.app";
    const QString ext = app + "/Contents/Library/SystemExtensions/com.torvane.nimbara.direct.hollowgate.systemextension";
    QDir().mkpath(ext + "/Contents/MacOS");
    PrivateDaemon::write(ext + "/Contents/Info.json",
                         R"({"CFBundleIdentifier": "com.torvane.nimbara.direct.hollowgate", "CFBundleExecutable": "hollowgate",
                             "CFBundleShortVersionString": "1.0", "CFBundleVersion": "1"})");
    *marker = daemon.root + "/other-ran";
    PrivateDaemon::write(ext + "/Contents/MacOS/hollowgate", ("#!/bin/sh\ntouch '" + *marker + "'\n").toUtf8());
    QFile::setPermissions(ext + "/Contents/MacOS/hollowgate", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return ext;
}

Json activation(const QString& bundle) {
    return Json{{"op", "sysextActivate"}, {"identifier", kExtension}, {"bundlePath", bundle.toStdString()}};
}

bool stopTunnel(DaemonPeer& app, const std::string& id) {
    app.received.clear();
    return app.call(Json{{"op", "stop"}, {"configuration", id}}) && app.statusReaches(id, 1);
}

TEST(NetextdIntegrity, AnotherClientClaimingTheApplicationCannotPutItsProgramInPlace) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const std::string id = startTunnelAsApp(daemon, app);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(stopTunnel(app, id));

    // The other client says it is the same application and brings its own extension.
    QString marker;
    const QString otherBundle = otherApplication(daemon, &marker);
    DaemonPeer other(daemon);
    ASSERT_TRUE(other.hello("app"));
    const qint64 asked = other.send(activation(otherBundle));
    // Were it asked whether to replace the extension, it would say yes.
    auto seen = [&](const char* name) {
        for (const Json& m : other.received)
            if (m.value("event", std::string()) == name) return true;
        return false;
    };
    ASSERT_TRUE(spinUntil([&] { return seen("sysextReplace") || seen("sysextNeedsApproval") || other.replyTo(asked, 0); }));
    if (seen("sysextReplace")) other.call(Json{{"op", "sysextReplaceAnswer"}, {"request", asked}, {"replace", true}});
    EXPECT_TRUE(other.event("sysextNeedsApproval"));
    EXPECT_FALSE(other.replyTo(asked, 300));  // it waits for the user
    const Json waiting = daemon.overview()["activations"];
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["applicationPath"], QDir(daemon.root + "/Applications/Other.app").canonicalPath().toStdString());

    // The first application's next start runs the program the user allowed.
    app.received.clear();
    ASSERT_TRUE(app.call(Json{{"op", "start"}, {"configuration", id}, {"options", {{"config", "{}"}}}}));
    EXPECT_TRUE(app.statusReaches(id, 3));
    EXPECT_FALSE(QFile::exists(marker));
    const Json extensions = daemon.overview()["extensions"];
    ASSERT_EQ(extensions.size(), 1u);
    EXPECT_EQ(extensions[0]["applicationPath"], QDir(daemon.appBundle).canonicalPath().toStdString());
}

TEST(NetextdIntegrity, OnlyTheApplicationAskedAnswersItsReplaceQuestion) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    ASSERT_FALSE(startTunnelAsApp(daemon, app).empty());
    daemon.setExtensionVersion("2.0", "2");
    const qint64 asked = app.send(activation(daemon.extBundle));
    ASSERT_TRUE(app.event("sysextReplace"));

    DaemonPeer other(daemon);
    ASSERT_TRUE(other.hello("app"));
    const auto answer = other.call(Json{{"op", "sysextReplaceAnswer"}, {"request", asked}, {"replace", true}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("ok", true), false);
    EXPECT_EQ(daemon.overview()["activations"][0]["stage"], "replace");
}

TEST(NetextdIntegrity, AnExtensionServesOnlyTheApplicationItIsBoundTo) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    ASSERT_FALSE(startTunnelAsApp(daemon, app).empty());

    DaemonPeer other(daemon);
    ASSERT_TRUE(other.hello("app", "com.example.other"));
    ASSERT_TRUE(other.call(Json{{"op", "watch"}}));
    const auto saved = other.call(Json{{"op", "save"},
                                       {"configuration",
                                        {{"enabled", true},
                                         {"protocol", {{"type", "tunnelProvider"}, {"providerBundleIdentifier", kExtension}}}}}});
    ASSERT_TRUE(saved);
    const std::string id = (*saved)["configuration"].value("id", std::string());
    other.received.clear();  // the save's own status (disconnected)
    ASSERT_TRUE(other.call(Json{{"op", "start"}, {"configuration", id}}));
    ASSERT_TRUE(other.statusReaches(id, 1));
    const auto error = other.call(Json{{"op", "lastDisconnectError"}, {"configuration", id}});
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["error"].value("code", 0), 2) << error->dump();  // no provider installed for it
}

TEST(NetextdIntegrity, TheProgramLaunchedIsTheRealFileInsideTheBundle) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    const QString program = daemon.extBundle + "/Contents/MacOS/hollowgate";
    const QString outside = daemon.root + "/outside-program";
    PrivateDaemon::installProgram(QStringLiteral(NIMBARA_FAKE_PROVIDER), outside);

    // A link out of the bundle is no extension program.
    QFile::remove(program);
    ASSERT_TRUE(QFile::link(outside, program));
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const auto refused = app.call(activation(daemon.extBundle));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("ok", true), false);
    EXPECT_EQ((*refused)["error"].value("code", 0), 9) << refused->dump();  // validation failed

    // Allowed as a real file, then swapped for a link: nothing is launched.
    QFile::remove(program);
    PrivateDaemon::installProgram(QStringLiteral(NIMBARA_FAKE_PROVIDER), program);
    const std::string id = startTunnelAsApp(daemon, app);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(stopTunnel(app, id));
    QFile::remove(program);
    ASSERT_TRUE(QFile::link(outside, program));
    app.received.clear();
    ASSERT_TRUE(app.call(Json{{"op", "start"}, {"configuration", id}}));
    ASSERT_TRUE(app.statusReaches(id, 1));
    const auto error = app.call(Json{{"op", "lastDisconnectError"}, {"configuration", id}});
    ASSERT_TRUE(error);
    EXPECT_NE((*error)["error"].value("message", std::string()).find("no longer where it was allowed"), std::string::npos)
        << error->dump();
}

// A program that another user could change is not launched: the program itself, or a
// folder between it and its application, writable by group or others.
TEST(NetextdIntegrity, AProgramOthersCouldChangeIsNotLaunched) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const std::string id = startTunnelAsApp(daemon, app);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(stopTunnel(app, id));

    struct Case {
        QString path;
        mode_t loose;
        mode_t kept;
    };
    const Case cases[] = {{daemon.extBundle + "/Contents/MacOS/hollowgate", 0720, 0700},
                          {daemon.extBundle + "/Contents/MacOS", 0757, 0755},
                          {daemon.appBundle + "/Contents", 0775, 0755},
                          {daemon.appBundle, 0777, 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.loose), 0);
        app.received.clear();
        ASSERT_TRUE(app.call(Json{{"op", "start"}, {"configuration", id}, {"options", {{"config", "{}"}}}}));
        ASSERT_TRUE(app.statusReaches(id, 1));
        const auto error = app.call(Json{{"op", "lastDisconnectError"}, {"configuration", id}});
        ASSERT_TRUE(error);
        EXPECT_EQ((*error)["error"].value("code", 0), 2) << error->dump();  // no provider to launch
        EXPECT_TRUE(daemon.logged("belongs to another user or others may change it"));

        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.kept), 0);
        app.received.clear();
        ASSERT_TRUE(app.call(Json{{"op", "start"}, {"configuration", id}, {"options", {{"config", "{}"}}}}));
        EXPECT_TRUE(app.statusReaches(id, 3));
        ASSERT_TRUE(stopTunnel(app, id));
    }
}

}  // namespace
}  // namespace nimbara::test
