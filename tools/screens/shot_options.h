#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace nimbara::screens {

// What one run photographs.
struct ShotOptions {
    static const std::vector<QSize>& designSizes();  // 390x844, 834x1194, 1440x900

    QStringList scenes;             // empty: every scene not kept for request
    QStringList locales{QStringLiteral("en")};
    std::vector<bool> themes{false, true};  // dark?
    std::vector<QSize> sizes = designSizes();
    QString outDir = QStringLiteral("build/screenshots");
    bool contactSheets = true;
    // Real time a state may wait for the network before it never settles.
    qint64 patienceMs = 20'000;
};

}  // namespace nimbara::screens
