#include "platform/atomicfile/atomic_file_qt.h"

#include <QFile>

namespace nimbara {

namespace {
std::filesystem::path nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
}  // namespace

QString writeFileAtomically(const QString& path, QByteArrayView bytes, const AtomicFile::Options& options) {
    const auto error =
        AtomicFile::write(nativePath(path), std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), options);
    return error ? QString::fromLocal8Bit(error->data(), static_cast<qsizetype>(error->size())) : QString();
}

void removeStaleTemporaryFiles(const QString& path) { AtomicFile::removeStaleTemporaries(nativePath(path)); }

}  // namespace nimbara
