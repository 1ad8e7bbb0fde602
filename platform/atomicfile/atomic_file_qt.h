#pragma once

#include "platform/atomicfile/atomic_file.h"

#include <QByteArrayView>
#include <QString>

namespace nimbara {

// AtomicFile for Qt callers: paths as QString, the failure as text (empty: written).
QString writeFileAtomically(const QString& path, QByteArrayView bytes, const AtomicFile::Options& options = {});
void removeStaleTemporaryFiles(const QString& path);

}  // namespace nimbara
