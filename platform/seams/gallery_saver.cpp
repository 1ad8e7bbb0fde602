/*
 * Turns an image and a suggested name into a PNG file under one directory. saveImage() cleans the
 * name, looks for one not yet taken, encodes in memory and then hands the bytes to the atomic
 * writer. hasAccess() and saveImage() each create the directory when it is missing, so neither
 * needs the other to run first.
 */
#include "platform/seams/gallery_saver.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nimbara {

// "../a b.png" becomes ".._a_b.png", then "._a_b.png", and ends as "_a_b.png".
QString GallerySaver::safeFileName(const QString& name) {
    QString out;
    for (const QChar c : name) {
        const bool ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_' || c == u'.';
        out += ok ? c : QChar(u'_');
    }
    while (out.contains(QLatin1String(".."))) out.replace(QLatin1String(".."), QLatin1String("."));
    while (out.startsWith(u'.')) out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("image") : out;
}

std::shared_ptr<GallerySaver> GallerySaver::createDefault() {
    return std::make_shared<DirectoryGallerySaver>(
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Nimbara"));
}

DirectoryGallerySaver::DirectoryGallerySaver(QString directory) : directory_(std::move(directory)) {}

QCoro::Task<bool> DirectoryGallerySaver::hasAccess() {
    co_return QDir().mkpath(directory_) && QFileInfo(directory_).isWritable();
}

QCoro::Task<bool> DirectoryGallerySaver::requestAccess() { return hasAccess(); }

QCoro::Task<QString> DirectoryGallerySaver::saveImage(const QImage& image, const QString& name) {
    if (image.isNull() || !QDir().mkpath(directory_)) co_return QString();
    QString base = safeFileName(name);
    if (!base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) base += QStringLiteral(".png");
    // With "poster.png" taken, the loop tries "poster-2.png", then "poster-3.png".
    QString path = directory_ + u'/' + base;
    // Never overwrite an earlier picture.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = directory_ + u'/' + QFileInfo(base).completeBaseName() + u'-' + QString::number(n) + QStringLiteral(".png");
    // Encoding goes to memory, so an image that cannot be encoded leaves no file behind.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) co_return QString();
    // The writer answers an error text; empty means the file is in place.
    co_return writeFileAtomically(path, png, {0644, {}}).isEmpty() ? path : QString();
}

}  // namespace nimbara
