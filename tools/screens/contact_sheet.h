#pragma once

#include "tools/screens/clipped_text.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

namespace nimbara::screens {

// Every picture of one locale, theme and size on one image: labelled thumbnails,
// the texts that do not fit outlined in red, the states that failed marked.
class ContactSheet {
public:
    ContactSheet(QString locale, bool dark, QSize size);

    void add(const QString& scene, const QString& state, const QImage& picture, const std::vector<ClippedText>& clipped);
    void addFailure(const QString& scene, const QString& state, const QString& why);
    bool isEmpty() const { return entries_.empty(); }

    QImage draw() const;
    // contact-LOCALE-THEME-WxH.png
    QString fileName() const;

private:
    struct Entry {
        QString scene;
        QString state;
        QImage thumbnail;
        std::vector<QRect> clipped;  // in the thumbnail's coordinates
        QString failure;
    };

    QString locale_;
    bool dark_;
    QSize size_;
    double scale_;
    std::vector<Entry> entries_;
};

}  // namespace nimbara::screens
