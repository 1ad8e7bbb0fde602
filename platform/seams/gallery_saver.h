#pragma once

#include <QImage>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Saves images (the referral poster) where the user keeps pictures.
class GallerySaver {
public:
    virtual ~GallerySaver() = default;
    // Whether pictures may be added, and asking the user for it; both answer whether
    // they may now.
    virtual QCoro::Task<bool> hasAccess() = 0;
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Answers the saved file's path, or an empty text on failure.
    virtual QCoro::Task<QString> saveImage(const QImage& image, const QString& name) = 0;
    static std::shared_ptr<GallerySaver> createDefault();

    // A file name built from `name`: letters, digits, '-', '_' and '.' only, no "..",
    // never empty. Service data ends up in these names.
    static QString safeFileName(const QString& name);
};

// Saves PNG files under a directory (default: XDG Pictures/Nimbara).
class DirectoryGallerySaver final : public GallerySaver {
public:
    explicit DirectoryGallerySaver(QString directory);
    // The directory can be made and written to; there is nobody to ask.
    QCoro::Task<bool> hasAccess() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<QString> saveImage(const QImage& image, const QString& name) override;

private:
    QString directory_;
};

}  // namespace nimbara
