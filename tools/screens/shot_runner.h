#pragma once

#include "tools/screens/shot_options.h"

#include <QString>

#include <vector>

namespace nimbara {
class ManualClock;
}

namespace nimbara::screens {

struct Scene;

// Photographs scenes in one locale: every state in each theme and size, as
// SCENE-STATE-LOCALE-THEME-WxH.png with a .clipped.txt beside a picture whose texts
// do not fit and a .missing-glyphs.txt beside one with characters its fonts lack (the
// state then fails), and a contact sheet per theme and size.
class ShotRunner {
public:
    struct Failure {
        QString scene;
        QString state;
        QString shot;  // "de dark 390x844"
        QString what;
    };

    // Makes `locale` the process's: catalogue, writing direction, fonts, and the
    // system locale App reads. False for a locale without a catalogue.
    static bool useLocale(const QString& locale);
    // The 27 UI locales.
    static QStringList allLocales();

    // `locale` has been made current by useLocale.
    ShotRunner(ShotOptions options, QString locale, ManualClock& clock);

    std::vector<Failure> run(const std::vector<const Scene*>& scenes);
    int written() const { return written_; }

    static QString fileBase(const QString& scene, const QString& state, const QString& locale, bool dark, QSize size);

private:
    ShotOptions options_;
    QString locale_;
    ManualClock& clock_;
    int written_ = 0;
};

}  // namespace nimbara::screens
