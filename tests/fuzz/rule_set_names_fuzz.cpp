// Rule-set file names made from the rule-set URLs of an engine configuration the
// service sends: two URLs split at the first NUL byte.
// Must hold: a name is a plain file name inside the rule-set folder (it never leaves
// it, names no folder and is one the updater takes), the same from the entry as from
// its URL; two URLs share a name only when their last path segments decode the same.
#include "app/connection/rules/rule_set_file.h"
#include "tests/fuzz/fuzz_support.h"

#include <QDir>
#include <QUrl>

#include <cstdint>

using namespace nimbara;

namespace {

const QString kFolder = QStringLiteral("/var/lib/nimbara/rules");

std::optional<QString> checkedName(const QByteArray& bytes) {
    const QString url = QString::fromUtf8(bytes);
    const std::optional<QString> name = ruleSetFileNameFromUrl(url);
    if (name != ruleSetFileName(EngineConfigDocument::Json{{"url", bytes.toStdString()}})) __builtin_trap();
    if (!name) return name;
    if (!isSafeRuleSetFileName(*name)) __builtin_trap();
    const QString path = QDir::cleanPath(kFolder + QLatin1Char('/') + *name);
    if (!path.startsWith(kFolder + QLatin1Char('/')) || path.mid(kFolder.size() + 1) != *name) __builtin_trap();
    if (*name == QLatin1String(".") || *name == QLatin1String("..") || name->contains(QChar(0))) __builtin_trap();
    return name;
}

QByteArray decodedLastSegment(const QByteArray& bytes) {
    const QString path = QUrl(QString::fromUtf8(bytes), QUrl::StrictMode).path(QUrl::FullyEncoded);
    return QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray first = split < 0 ? input : input.left(split);
    const auto one = checkedName(first);
    if (split < 0) return 0;
    const QByteArray second = input.mid(split + 1);
    const auto other = checkedName(second);
    if (one && other && *one == *other && decodedLastSegment(first) != decodedLastSegment(second)) __builtin_trap();
    return 0;
}
