/*
 * Fixes the rules for rule set files: which bytes count as a rule set, which file name a URL
 * gives, which names may be used on disk, and how a file is replaced. The name tests belong
 * together, since a name derived from a URL must also pass the check for safe names. The file
 * tests work in temporary directories and compare whole contents, so a half-done replacement would
 * show.
 */
#include "app/connection/rules/rule_set_file.h"

#include "connection/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// ASSERT_TRUE needs a function that returns void, and a failure ends only this helper; the calling
// test runs on and fails at its next comparison.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// proves that the file is there.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(RuleSetFile, Header) {
    // A header is "SRS" in capitals at the very start plus one more byte of any value: "SRSx"
    // passes, the three bytes "SRS" do not. The explicit length 4 keeps the zero byte, which a
    // plain C string would lose as its terminator.
    struct Case {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {QByteArray("SRS\x01", 4), true},
        {QByteArray("SRS\x00", 4), true},
        {"SRSx and more", true},
        {"SRS", false},
        {"SR", false},
        {"", false},
        {"srs\x01", false},
        {"XSRS", false},
    };
    QTemporaryDir dir;
    // All cases write to one path. The truncation in writeFile matters here, or "SRS" would keep
    // the tail of the longer case before it and pass.
    for (const auto& c : cases) {
        EXPECT_EQ(hasSrsMagic(c.bytes), c.valid) << c.bytes.toHex().constData();
        const QString path = dir.filePath(QStringLiteral("f.srs"));
        writeFile(path, c.bytes);
        EXPECT_EQ(isValidRuleSetFile(path), c.valid) << c.bytes.toHex().constData();
    }
    EXPECT_FALSE(isValidRuleSetFile(dir.filePath(QStringLiteral("missing.srs"))));
    EXPECT_FALSE(isValidRuleSetFile(dir.path()));  // a directory
}

TEST(RuleSetFile, NameFromUrl) {
    // The name is the last path segment, percent-decoded, without query or fragment. A "%2F"
    // becomes a slash inside that segment and is refused, while a real "../" is a step of the path
    // and leaves just "evil.srs".
    struct Case {
        const char* url;
        std::optional<QString> name;
    } cases[] = {
        {"https://rules.example/sets/ads-block.srs", "ads-block.srs"},
        {"https://rules.example/sets/ads-block.srs?v=3#x", "ads-block.srs"},
        {"https://rules.example/a_b.srs", "a_b.srs"},
        {"https://rules.example/geo!cn+x@y.srs", "geo!cn+x@y.srs"},
        {"relative/path/private-net.srs", "private-net.srs"},
        {"https://rules.example/sets/", std::nullopt},                   // ends in "/"
        {"https://rules.example", std::nullopt},
        {"https://rules.example/", std::nullopt},
        {"https://rules.example/ads-block.json", std::nullopt},
        {"https://rules.example/ads-block.SRS", std::nullopt},
        {"https://rules.example/sets/..%2F..%2Fetc%2Fevil.srs", std::nullopt},  // encoded "/"
        {"https://rules.example/sets/..%2fevil.srs", std::nullopt},
        {"https://rules.example/sets/a%5Cb.srs", std::nullopt},          // encoded "\"
        {"https://rules.example/sets/%2E%2E.srs", std::nullopt},         // encoded ".."
        {"https://rules.example/sets/x..srs", std::nullopt},             // ".." anywhere
        {"https://rules.example/sets/../evil.srs", "evil.srs"},          // a real path step: its last segment
        {"https://rules.example/%zz.srs", std::nullopt},                 // bad escape
        {"https://rules.example/%FF.srs", std::nullopt},                 // not UTF-8 once decoded
        {"http://[::1/x.srs", std::nullopt},                             // not a URI
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ruleSetFileNameFromUrl(QString::fromUtf8(c.url)), c.name) << c.url;

    // Names reduced to the safe set keep what they can and get a hash of the whole
    // name, so names that differ only in replaced characters keep files of their own.
    struct Reduced {
        const char* url;
        // What stands before the "~": one "_" for each replaced character, not for each byte. The
        // six encoded bytes of the last two names are two characters each, so both give "__" and
        // only the hash tells them apart.
        const char* stem;
    } reduced[] = {
        {"https://rules.example/a%20b.srs", "a_b"},
        {"https://rules.example/a%09b.srs", "a_b"},
        {"https://rules.example/a~b.srs", "a_b"},  // "~" marks the hash: a plain name never holds one
        {"https://rules.example/x%00y.srs", "x_y"},
        {"https://rules.example/%E6%97%A5%E6%9C%AC.srs", "__"},
        {"https://rules.example/%E6%97%A5%E6%9D%B1.srs", "__"},
    };
    // Starts with the plain name, so that the reduced forms of "a b", "a~b" and the like must
    // differ from "a_b.srs" as well as from each other.
    QStringList names{QStringLiteral("a_b.srs")};
    for (const auto& r : reduced) {
        const std::optional<QString> name = ruleSetFileNameFromUrl(QString::fromUtf8(r.url));
        ASSERT_TRUE(name) << r.url;
        // The whole name must be the stem, "~", twelve lowercase hex digits and ".srs";
        // "a%20b.srs" gives "a_b~", the digits and the ending.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1~[0-9a-f]{12}\\.srs$").arg(QString::fromLatin1(r.stem)))
                        .match(*name)
                        .hasMatch())
            << name->toStdString();
        EXPECT_TRUE(isSafeRuleSetFileName(*name)) << name->toStdString();
        // The last segment is taken over still encoded and put behind another host and path. An
        // equal result shows that the hash depends on the name alone.
        EXPECT_EQ(ruleSetFileNameFromUrl(QStringLiteral("https://other.example/v2/") + QString::fromUtf8(r.url).section(u'/', -1)),
                  name)
            << "the same name from anywhere";
        EXPECT_FALSE(names.contains(*name)) << r.url;
        names << *name;
    }

    using Json = EngineConfigDocument::Json;
    // The overload for a configuration entry wants an object whose "url" is a string. A number, a
    // missing key or an array gives no name and does not throw.
    EXPECT_EQ(ruleSetFileName(Json::parse(R"({"type":"remote","url":"https://h/a.srs"})")), QStringLiteral("a.srs"));
    EXPECT_EQ(ruleSetFileName(Json::parse(R"({"type":"remote","url":5})")), std::nullopt);
    EXPECT_EQ(ruleSetFileName(Json::parse(R"({"type":"remote"})")), std::nullopt);
    EXPECT_EQ(ruleSetFileName(Json::parse(R"(["https://h/a.srs"])")), std::nullopt);
}

TEST(RuleSetFile, SafeNames) {
    for (const char* ok : {"a.srs", "ads-block.srs", "x_y+z@1=2~3!4,5.srs"}) EXPECT_TRUE(isSafeRuleSetFileName(ok)) << ok;
    // "..srs" has the right ending but holds "..", and "ü.srs" fails because letters outside ASCII
    // are not allowed.
    for (const char* bad : {"", "a.json", "../a.srs", "a/b.srs", "a\\b.srs", "..srs", "a b.srs", "a\nb.srs", "ü.srs"})
        EXPECT_FALSE(isSafeRuleSetFileName(QString::fromUtf8(bad))) << bad;
}

// The answer is an error text: empty means replaced, anything else means failure. The second
// argument is the suffix of the temporary file written next to the target.
TEST(RuleSetFile, ReplaceAtomically) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.srs"));
    writeFile(path, "SRS\x01old!");
    // Same size, other content: replaced.
    EXPECT_TRUE(replaceFileAtomically(path, QStringLiteral(".new"), "SRS\x01new!").isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("SRS\x01new!"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));

    // The temporary name cannot be written: the file stays as it was.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".seed")));
    // A directory already sits at the temporary path, so the write fails before the target is
    // touched. The literal is split because "bad" consists of hex digits, which would otherwise be
    // read as part of the escape.
    EXPECT_FALSE(replaceFileAtomically(path, QStringLiteral(".seed"), "SRS\x01" "bad").isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("SRS\x01new!"));

    // The final name cannot be replaced (a non-empty directory): nothing is left behind.
    const QString blocked = dir.filePath(QStringLiteral("b.srs"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_FALSE(replaceFileAtomically(blocked, QStringLiteral(".new"), "SRS\x01").isEmpty());
    // The temporary file was written before the final step failed, so the failure path has to
    // remove it too.
    EXPECT_FALSE(QFile::exists(blocked + QStringLiteral(".new")));
}
