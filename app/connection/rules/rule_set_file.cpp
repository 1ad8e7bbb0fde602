/*
 * Derives local file names for rule sets from their URLs, and checks and writes the files
 * themselves. A name is the decoded last path segment; one with characters outside the safe set is
 * rewritten and marked with a hash. The outcome passes the same name test that is applied before a
 * name is joined to a directory. The content check goes no further than the first four bytes.
 */
#include "app/connection/rules/rule_set_file.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

namespace nimbara {

namespace {

bool isSafeCharacter(QChar ch) {
    const char16_t c = ch.unicode();
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    return QStringView(u"._-+@=~!,").contains(ch);
}

// Two dots in a row are refused inside a longer name too: "a..srs" ends in ".srs" yet fails.
bool refusedName(const QString& name) {
    return !name.endsWith(QLatin1String(".srs")) || name.contains(QLatin1Char('/')) ||
           name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."));
}

}  // namespace

bool hasSrsMagic(QByteArrayView bytes) {
    // The size is tested first, so the indexing stays in bounds; the three bytes "SRS" alone are
    // not enough.
    return bytes.size() >= 4 && bytes[0] == 'S' && bytes[1] == 'R' && bytes[2] == 'S';
}

bool isValidRuleSetFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(4);
    return hasSrsMagic(head);
}

bool isSafeRuleSetFileName(const QString& name) {
    if (refusedName(name)) return false;
    for (const QChar ch : name) {
        if (!isSafeCharacter(ch)) return false;
    }
    return true;
}

std::optional<QString> ruleSetFileNameFromUrl(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    // Kept encoded so that an escaped slash does not act as a separator when the last segment is
    // cut out.
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (path.isEmpty() || path == QLatin1String("/")) return std::nullopt;
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Decoded bytes must be UTF-8; "%2F", "%5C" and "%2E%2E" decode to what is refused.
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toUtf8());
    // fromUtf8 would turn malformed bytes into replacement characters, so they are turned away
    // before the conversion.
    if (!EngineConfigDocument::isValidUtf8(decoded)) return std::nullopt;
    const QString name = QString::fromUtf8(decoded);
    if (refusedName(name)) return std::nullopt;
    // A name reduced to the safe set could meet another one ("a b.srs" and "a_b.srs"):
    // it gets a short hash of what it was. Only those names hold a "~", so no plain
    // name can meet a hashed one.
    bool reduced = false;
    // From "a b.srs" the stem is "a b"; it becomes "a_b" and the result is "a_b~", 12 hex digits
    // and ".srs".
    QString stem = name.chopped(4);
    for (QChar& ch : stem) {
        if (isSafeCharacter(ch) && ch != QLatin1Char('~')) continue;
        ch = QLatin1Char('_');
        reduced = true;
    }
    if (!reduced) return name;
    const QByteArray hash = QCryptographicHash::hash(decoded, QCryptographicHash::Sha256).toHex().left(12);
    return stem + QLatin1Char('~') + QString::fromLatin1(hash) + QStringLiteral(".srs");
}

std::optional<QString> ruleSetFileName(const EngineConfigDocument::Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    const auto& text = url->get_ref<const std::string&>();
    return ruleSetFileNameFromUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QString replaceFileAtomically(const QString& path, const QString& temporarySuffix, QByteArrayView bytes) {
    return writeFileAtomically(path, bytes, {0644, QFile::encodeName(temporarySuffix).toStdString()});
}

}  // namespace nimbara
