/*
 * Runs RuleSetHelper on whole configurations and checks which remote rule sets it turns into local
 * ones. For each remote entry with a usable name, the helper looks for a valid file in the
 * directory, tries to seed one from the assets if there is none, and rewrites the entry only when
 * a valid file is there in the end. The fixture supplies the directory and the assets and counts
 * the asset lookups. Further tests cover a failing directory lookup, a helper deleted in the
 * middle of its work, and the seeds in the bundle.
 */
#include "app/connection/rules/rule_set_helper.h"

#include "app/connection/rules/rule_set_file.h"
#include "app/shell/settings/dev_log.h"
#include "connection/support/qt_printers.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <map>
#include <memory>
#include <utility>

using namespace nimbara;
using Json = RuleSetHelper::Json;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes its argument by value, so the coroutine frame owns the path and nothing dangles if the
// caller's string goes first.
QCoro::Task<std::optional<QString>> fixedDir(std::optional<QString> dir) { co_return dir; }

class RuleSetHelperTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The asset loader captures the fixture, so a helper made here must not outlive the test. The
    // directory is copied into its lambda.
    RuleSetHelper helper(std::optional<QString> directory) {
        return RuleSetHelper([directory] { return fixedDir(directory); },
                             [this](const QString& name) -> std::optional<QByteArray> {
                                 // Counted before the lookup, so a request for an asset that does
                                 // not exist is counted as well.
                                 ++assetLoads[name];
                                 const auto it = assets.find(name);
                                 if (it == assets.end()) return std::nullopt;
                                 return it->second;
                             });
    }
    QString file(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::map<QString, QByteArray> assets;
    std::map<QString, int> assetLoads;
};

}  // namespace

TEST_F(RuleSetHelperTest, RemoteEntriesWithValidFilesBecomeLocal) {
    writeFile(file("present.srs"), "SRS\x01" "data");
    const Json before = Json::parse(R"({"route":{"rule_set":[
        {"type":"remote","tag":"present","format":"binary","url":"https://h/sets/present.srs",
         "download_detour":"direct-out","update_interval":"1d"},
        {"type":"remote","tag":"absent","format":"binary","url":"https://h/sets/absent.srs",
         "download_detour":"direct-out","update_interval":"1d"},
        {"type":"remote","tag":"folder","url":"https://h/sets/"},
        {"type":"remote","tag":"json","url":"https://h/sets/x.json"},
        {"type":"local","tag":"mine","path":"rules/present.srs","url":"https://h/sets/present.srs"},
        "not an object"
    ],"final":"Proxy"},"after":1})");

    // The temporary helper lives until the end of the full expression, and so until await has the
    // result.
    const Json after = test::await(helper(dir.path()).rewriteRuleSets(before));

    Json expected = before;
    // Only the first entry changes. It keeps "tag" and "format", loses the URL and the two
    // download settings, and gets a path made of "rules/" and the file name.
    expected["route"]["rule_set"][0] = Json::parse(
        R"({"type":"local","tag":"present","format":"binary","path":"rules/present.srs"})");
    EXPECT_EQ(after.dump(), expected.dump());  // key order included
    // Only names of remote entries are seeded.
    EXPECT_EQ(assetLoads, (std::map<QString, int>{{"absent.srs", 1}}));
}

TEST_F(RuleSetHelperTest, SeedsMissingAndInvalidFilesFromAssets) {
    writeFile(file("valid.srs"), "SRS\x01mine");
    writeFile(file("broken.srs"), "SR");
    // The valid file has an asset with other bytes, so an overwrite would be seen. Literals are
    // split where the text after "\x01" begins with a hex digit, such as the "a" of "asset".
    assets = {{"valid.srs", "SRS\x01" "asset"}, {"broken.srs", "SRS\x01" "asset-b"}, {"missing.srs", "SRS\x01" "asset-m"},
              {"empty.srs", ""}};
    const Json doc = Json::parse(R"({"route":{"rule_set":[
        {"type":"remote","url":"https://h/valid.srs"},{"type":"remote","url":"https://h/broken.srs"},
        {"type":"remote","url":"https://h/missing.srs"},{"type":"remote","url":"https://h/empty.srs"},
        {"type":"remote","url":"https://h/noasset.srs"}]}})");

    const Json after = test::await(helper(dir.path()).rewriteRuleSets(doc));

    EXPECT_EQ(readFile(file("valid.srs")), QByteArray("SRS\x01mine"));  // valid files are never overwritten
    EXPECT_EQ(readFile(file("broken.srs")), QByteArray("SRS\x01" "asset-b"));
    EXPECT_EQ(readFile(file("missing.srs")), QByteArray("SRS\x01" "asset-m"));
    // An asset without the rule set header counts as no seed: no file is written and the entry
    // stays remote.
    EXPECT_FALSE(QFile::exists(file("empty.srs")));
    EXPECT_FALSE(QFile::exists(file("noasset.srs")));
    // Seeds go through a temporary name ending in ".seed", and none may be left once the rewrite
    // is done.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.seed"}).isEmpty());
    QStringList types;
    for (const Json& e : after["route"]["rule_set"]) types << QString::fromStdString(e["type"].get<std::string>());
    // In document order: valid, broken and missing now have good files, while empty and noasset do
    // not.
    EXPECT_EQ(types, (QStringList{"local", "local", "local", "remote", "remote"}));
}

TEST_F(RuleSetHelperTest, LeavesTheDocumentAloneWithoutDirectoryOrRuleSets) {
    writeFile(file("a.srs"), "SRS\x01");
    const char* docs[] = {
        R"({"route":{"rule_set":[{"type":"remote","url":"https://h/a.srs"}]}})",  // no directory (below)
        R"({"route":[]})",
        R"({"route":{"rule_set":[]}})",
        R"({"route":{"rule_set":{"type":"remote"}}})",
        R"({"outbounds":[]})",
    };
    // A valid "a.srs" is on disk, so this document would be rewritten if there were a directory;
    // that it comes back unchanged is due to the directory alone.
    const Json first = Json::parse(docs[0]);
    EXPECT_EQ(test::await(helper(std::nullopt).rewriteRuleSets(first)), first);
    // An empty path is treated like no directory at all.
    EXPECT_EQ(test::await(helper(QString()).rewriteRuleSets(first)), first);
    for (const char* text : docs) {
        // Compares pointers, not text, which is enough because both come from the same array.
        if (text == docs[0]) continue;
        const Json d = Json::parse(text);
        EXPECT_EQ(test::await(helper(dir.path()).rewriteRuleSets(d)), d) << text;
    }
    EXPECT_TRUE(assetLoads.empty());
}

TEST_F(RuleSetHelperTest, FailureIsLoggedAndTheDocumentAnswered) {
    QStringList lines;
    // The sink writes into a local list, so it has to be removed before the test returns.
    const int sink = addDevLogSink([&](const DevLogLine& l) { lines << l.message; });
    // The co_return is never reached, but it makes the lambda a coroutine, so the exception comes
    // out when the helper awaits the task and not from the call itself. The lambda captures
    // nothing, so its frame depends on no closure.
    RuleSetHelper failing([]() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("no channel");
        co_return std::nullopt;
    });
    const Json doc = Json::parse(R"({"route":{"rule_set":[{"type":"remote","url":"https://h/a.srs"}]}})");
    EXPECT_EQ(test::await(failing.rewriteRuleSets(doc)), doc);
    removeDevLogSink(sink);
    EXPECT_EQ(lines, QStringList{"RuleSetHelper.rewriteRuleSets failed: no channel"});
}

namespace {

// The directory the host names, answered when the test says so.
struct AskedDirectory {
    std::optional<QString> answer;
    std::coroutine_handle<> waiter;
    struct Awaiter {
        AskedDirectory* asked;
        // Never ready, so the asking coroutine is sure to suspend and leave its handle behind.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { asked->waiter = h; }
        void await_resume() const noexcept {}
    };
};
// A free coroutine: a lambda's captures would go with the helper that holds it.
QCoro::Task<std::optional<QString>> askedDirectory(std::shared_ptr<AskedDirectory> asked) {
    AskedDirectory::Awaiter awaiter{asked.get()};
    co_await awaiter;
    co_return asked->answer;
}
// Lets the rewrite run without blocking the test, as test::await would. The answer stays empty
// until the rewrite has ended, and the pointer must stay valid until then.
QCoro::Task<> keepRewrite(QCoro::Task<Json> task, std::optional<Json>* answer) { *answer = co_await std::move(task); }

}  // namespace

// The directory comes back after the helper's owner went.
TEST_F(RuleSetHelperTest, AHelperDeletedWhileTheDirectoryIsAskedForEndsQuietly) {
    auto asked = std::make_shared<AskedDirectory>();
    auto owned = std::make_unique<RuleSetHelper>([asked] { return askedDirectory(asked); },
                                                 [this](const QString& name) -> std::optional<QByteArray> {
                                                     ++assetLoads[name];
                                                     return QByteArray("SRS\x01seed");
                                                 });
    const Json doc = Json::parse(R"({"route":{"rule_set":[{"type":"remote","url":"https://h/a.srs"}]}})");
    std::optional<Json> out;
    auto running = keepRewrite(owned->rewriteRuleSets(doc), &out);
    // QCoro tasks start at once, so the rewrite has already reached the directory question when
    // the call returns.
    ASSERT_TRUE(asked->waiter);
    owned.reset();
    // A real, writable directory together with a loader that has a valid seed: a rewrite that
    // carried on would create "a.srs" and change the document.
    asked->answer = dir.path();
    // The handle is cleared before it is resumed, so it cannot be resumed twice. The resume runs
    // the rest on this stack, so the result can be checked on the next line.
    std::exchange(asked->waiter, {}).resume();
    EXPECT_EQ(out, doc) << "answered as it came";
    EXPECT_TRUE(assetLoads.empty()) << "nothing seeded for a helper that is gone";
    EXPECT_FALSE(QFile::exists(file("a.srs")));
}

// The seeds built into the program must pass the same header check as files on disk, or seeding
// from them would never succeed.
TEST(RuleSetAssets, EveryBundledSeedIsARuleSet) {
    for (const char* name : {"ads-block.srs", "domestic-domains.srs", "domestic-ip.srs", "private-net.srs"}) {
        const auto bytes = RuleSetHelper::bundledAsset(QString::fromLatin1(name));
        ASSERT_TRUE(bytes) << name;
        EXPECT_TRUE(hasSrsMagic(*bytes)) << name;
    }
    EXPECT_FALSE(RuleSetHelper::bundledAsset(QStringLiteral("foreign-domains.srs")));
    // A name with a path step in it finds nothing, although its last segment is a bundled name.
    EXPECT_FALSE(RuleSetHelper::bundledAsset(QStringLiteral("../rules/ads-block.srs")));
}
