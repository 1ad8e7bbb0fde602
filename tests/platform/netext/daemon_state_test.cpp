// What nimbara-netextd keeps across restarts: its state file on a full disk (also
// behind the daemon's answers), the copies a daemon killed mid-write left, and a file
// it cannot read all of.
#include "platform/netext/daemon/daemon_state.h"
#include "platform/netext/daemon/netext_daemon.h"
#include "platform/netext/daemon_peer.h"
#include "platform/netext/private_daemon.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nimbara::netext {
namespace {

// Builds the smallest entry the tests here need: an application and a JSON value with nothing but
// an id and enabled set to true. Give each entry of one state its own id, since loading sets aside
// a second configuration with an id it has already seen.
DaemonState::Configuration configuration(const char* id) {
    return {QStringLiteral("com.torvane.nimbara"), DaemonState::Json{{"id", id}, {"enabled", true}}};
}

TEST(DaemonState, OnAFullDiskTheSaveFailsAndTheOldStateStays) {
    // inside() yields a disk only when the test already runs where there is one to fill. Otherwise
    // the test hands itself to runThisTestInside() and returns, so none of the steps below run in
    // the outer process.
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    const QString file = disk->folder() + QStringLiteral("/state.json");
    DaemonState state;
    state.configurations.push_back(configuration("first"));
    QString why;
    // This save has to succeed while there is still room: it puts the good file in place that the
    // failing save must leave alone.
    ASSERT_TRUE(state.save(file, &why)) << why.toStdString();

    disk->fill();
    // Memory now holds two configurations and the file one, so the number loaded back tells which
    // version is on the disk.
    state.configurations.push_back(configuration("second"));
    EXPECT_FALSE(state.save(file, &why));
    // The reason has to carry the system's own text for a full disk, which also shows that the
    // save failed for this cause and not for another.
    EXPECT_TRUE(why.contains(QLatin1String("No space left on device"))) << why.toStdString();
    // A fresh object, so that the count can only come from the file and not from what the test
    // still holds in memory.
    DaemonState kept;
    ASSERT_TRUE(kept.load(file, &why)) << why.toStdString();
    EXPECT_EQ(kept.configurations.size(), 1u);

    // The same object is saved again without being rebuilt: a failed save must neither drop its
    // second entry nor block a later save to the same path.
    disk->free();
    EXPECT_TRUE(state.save(file, &why)) << why.toStdString();
    DaemonState saved;
    ASSERT_TRUE(saved.load(file, &why));
    EXPECT_EQ(saved.configurations.size(), 2u);
}

// A change the daemon cannot write is answered as a failure, and the daemon goes on
// with what its file holds: saved, changed or removed, nothing differs from before.
TEST(DaemonState, AChangeTheDaemonCannotWriteFailsAndTheOldConfigurationStays) {
    using Json = DaemonState::Json;
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    test::PrivateDaemon daemon;
    // Set before start(), so that the daemon's state.json lands on the disk this test fills. The
    // test later loads the file straight from this folder.
    daemon.stateDir = disk->folder() + QStringLiteral("/state");
    ASSERT_TRUE(daemon.start());
    test::DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const Json first{{"description", "first"}, {"enabled", true}};
    const auto saved = app.call(Json{{"op", "save"}, {"configuration", first}});
    ASSERT_TRUE(saved && saved->value("ok", false)) << (saved ? saved->dump() : "closed");
    // The first save carried no id; the daemon chose one and returned it. The test needs it to
    // address the same configuration again.
    const std::string id = (*saved)["configuration"].value("id", std::string());
    Json second = first;
    second["id"] = id;
    second["description"] = "second";

    disk->fill();
    // One change of each kind: a save without an id adds, a save with a known id changes, and a
    // remove names its target by the bare id instead of an object.
    const std::vector<Json> changes = {
        Json{{"op", "save"}, {"configuration", {{"description", "new"}, {"enabled", true}}}},
        Json{{"op", "save"}, {"configuration", second}},
        Json{{"op", "remove"}, {"configuration", id}},
    };
    for (const Json& change : changes) {
        const auto answer = app.call(change);
        ASSERT_TRUE(answer) << change.dump();
        // The fallback is true, so an answer that lacks the field fails the check instead of
        // passing as a refusal.
        EXPECT_EQ(answer->value("ok", true), false) << change.dump();
        const Json error = answer->value("error", Json::object());
        EXPECT_EQ(error.value("domain", std::string()), kVpnErrorDomain) << answer->dump();
        EXPECT_EQ(error.value("code", 0), int(kVpnConfigurationReadWriteFailed)) << answer->dump();
    }
    EXPECT_TRUE(daemon.logged("cannot save state"));
    // Asks the running daemon for its own view; the file is checked separately below. If the
    // connection closed, the result is a null value of size 0, and the size check stops the test
    // before anything is indexed.
    auto kept = [&] {
        const auto all = app.call(Json{{"op", "loadAll"}});
        return all ? (*all)["configurations"] : Json();
    };
    // Two entries would mean that the refused addition stayed in memory, none that the refused
    // removal took effect.
    ASSERT_EQ(kept().size(), 1u) << kept().dump();
    EXPECT_EQ(kept()[0]["description"], "first");
    // Status 1 is disconnected, the state of a configuration that was never started.
    EXPECT_EQ(kept()[0]["status"], 1);
    DaemonState file;
    QString why;
    ASSERT_TRUE(file.load(daemon.stateDir + QStringLiteral("/state.json"), &why)) << why.toStdString();
    ASSERT_EQ(file.configurations.size(), 1u);
    EXPECT_EQ(file.configurations[0].value["description"], "first");

    // With room again, the very change that was refused goes through. The count stays at one
    // because the id matches, and because load() replaces what `file` held from the earlier read.
    disk->free();
    const auto changed = app.call(Json{{"op", "save"}, {"configuration", second}});
    ASSERT_TRUE(changed && changed->value("ok", false)) << (changed ? changed->dump() : "closed");
    ASSERT_TRUE(file.load(daemon.stateDir + QStringLiteral("/state.json"), &why)) << why.toStdString();
    ASSERT_EQ(file.configurations.size(), 1u);
    EXPECT_EQ(file.configurations[0].value["description"], "second");
}

TEST(DaemonState, TheDaemonRemovesCopiesAKilledWriterLeft) {
    QTemporaryDir root;
    const QString stateDir = root.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(stateDir));
    QFile::setPermissions(stateDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The name is that of the state file plus a suffix, and the content stops in the middle of an
    // array, as a write cut short would leave it.
    QFile stray(stateDir + QStringLiteral("/state.json.Zk31ab"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("{\"configurations\": [");
    stray.close();

    // The daemon runs in the test's own process here, and no event loop is spun afterwards: the
    // stray copy must be gone by the time listen() returns.
    NetextDaemon daemon({root.filePath(QStringLiteral("run/netextd.sock")).toStdString(), stateDir, false, {}});
    QString why;
    ASSERT_TRUE(daemon.listen(&why)) << why.toStdString();
    EXPECT_FALSE(stray.exists());
}

// One good entry of each kind among entries with a wrongly typed field each.
const char* const kMixedState = R"({
  "configurations": [
    {"app": "com.torvane.nimbara.direct", "configuration": {"id": "good", "description": "Nimbara", "enabled": true,
      "protocol": {"type": "tunnelProvider", "providerBundleIdentifier": "com.torvane.nimbara.direct.hollowgate",
                   "serverAddress": "Nimbara", "providerConfiguration": {"config": "{}"}}}},
    {"app": "com.torvane.nimbara.direct", "configuration": {"id": 7, "enabled": true}},
    {"app": "com.torvane.nimbara.direct", "configuration": {"id": "typed", "enabled": "yes"}},
    {"app": 5, "configuration": {"id": "number-app", "enabled": true}},
    {"app": "com.torvane.nimbara.direct", "configuration": {"id": "proto", "enabled": true, "protocol": "tunnelProvider"}},
    {"app": "com.torvane.nimbara.direct", "configuration": {"id": "good", "enabled": false}},
    {"app": "com.torvane.nimbara.direct", "configuration": [1, 2]},
    "text"
  ],
  "extensions": [
    {"identifier": "com.torvane.nimbara.direct.hollowgate", "bundlePath": "/b", "executable": "/b/x",
     "shortVersion": "1.0", "buildVersion": "1", "approved": true, "active": true,
     "app": "com.torvane.nimbara.direct", "applicationPath": "/a"},
    {"identifier": "approved.text", "approved": "yes"},
    {"identifier": "app.number", "app": 5},
    {"bundlePath": "/no/identifier"}
  ],
  "lastErrors": {"good": {"domain": "d", "code": 1, "message": "m"}, "typed": {"domain": 3}}
})";

TEST(DaemonState, EntriesWithAWronglyTypedFieldAreSetAsideAndTheRestIsKept) {
    DaemonState state;
    QString why;
    QStringList setAside;
    // The explicit QByteArray selects the overload that parses bytes; a QString would be taken as
    // the path of a file.
    ASSERT_TRUE(state.load(QByteArray(kMixedState), &why, &setAside)) << why.toStdString();
    // Two entries carry the id good. The first one wins, which the protocol read below confirms,
    // since the later duplicate has none.
    ASSERT_EQ(state.configurations.size(), 1u);
    EXPECT_EQ(state.configurations[0].id(), QStringLiteral("good"));
    EXPECT_EQ(state.configurations[0].value["protocol"]["providerConfiguration"]["config"], "{}");
    ASSERT_EQ(state.extensions.size(), 1u);
    EXPECT_EQ(state.extensions[0].app, QStringLiteral("com.torvane.nimbara.direct"));
    EXPECT_EQ(state.lastErrors.size(), 1u);
    const QString all = setAside.join(u'\n');
    // Seven of the eight configurations, three of the four extensions and one of the two last
    // errors: 7 + 3 + 1 = 11.
    EXPECT_EQ(setAside.size(), 11) << all.toStdString();
    // The wrongly typed app occurs twice, once in a configuration and once in an extension. The
    // array and the bare text among the configurations are covered by the count alone.
    for (const char* reason : {"\"id\" is not a text", "\"enabled\" is not true or false", "\"app\" is not a text",
                               "\"protocol\" is not an object", "a second configuration with the id good",
                               "\"approved\" is not true or false", "no identifier", "last disconnect error of typed"})
        EXPECT_TRUE(all.contains(QLatin1String(reason))) << reason << "\n" << all.toStdString();

    // A file that is no JSON object at all, or nests without end, is unreadable as a whole.
    for (const QByteArray& bytes : {QByteArray("["), QByteArray("[1]"), QByteArray(100000, '[')}) {
        // A new state for each input, so an empty list is the result of this load. The 100000 open
        // brackets could exhaust the stack of a parser that recurses once per level.
        DaemonState none;
        EXPECT_FALSE(none.load(bytes, &why));
        EXPECT_TRUE(none.configurations.empty());
    }
}

// The daemon starts with what it can read of its state, keeps the file it read aside
// and writes back the rest.
TEST(DaemonState, TheDaemonStartsWithTheReadablePartOfItsState) {
    test::PrivateDaemon daemon;
    const QString stateDir = daemon.root + QStringLiteral("/state");
    ASSERT_TRUE(QDir().mkpath(stateDir));
    // The file has to be there before start(), because the daemon reads its state while starting.
    test::PrivateDaemon::write(stateDir + QStringLiteral("/state.json"), kMixedState);
    ASSERT_TRUE(daemon.start());
    // Entries are counted from 0, so configuration 1 is the second in the list, the one whose id
    // is the number 7.
    EXPECT_TRUE(daemon.logged("state file: set aside configuration 1: \"id\" is not a text"));
    const auto configs = daemon.configurations();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0]["id"], "good");
    EXPECT_EQ(configs[0]["status"], 1);
    EXPECT_EQ(daemon.overview()["extensions"].size(), 1u);

    QFile aside(stateDir + QStringLiteral("/state.json.set-aside"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, including the entries that were dropped, so nothing the
    // user had is lost.
    EXPECT_EQ(aside.readAll(), QByteArray(kMixedState));
    DaemonState written;
    QString why;
    QStringList setAside;
    ASSERT_TRUE(written.load(stateDir + QStringLiteral("/state.json"), &why, &setAside));
    // The rewritten file holds good entries only, so loading it again sets nothing aside.
    EXPECT_TRUE(setAside.isEmpty()) << setAside.join(u'\n').toStdString();
    EXPECT_EQ(written.configurations.size(), 1u);
}

}  // namespace
}  // namespace nimbara::netext
