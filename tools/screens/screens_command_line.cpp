/*
 * Turns the program's arguments into ShotOptions in one pass from left to right, and can turn such
 * options back into arguments for a run in a single locale. What the user gives is collected in
 * local lists first and replaces a default only if it is not empty, so options left out keep the
 * values of ShotOptions. Parsing goes on after a mistake, but fail() keeps just the first message,
 * so the caller must check ok() before using the options. A word without a dash is tried as a
 * scene first and as the output folder second.
 */
#include "tools/screens/screens_command_line.h"

#include "tools/screens/scene.h"
#include "tools/screens/shot_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace nimbara::screens {

ScreensCommandLine::ScreensCommandLine(const QStringList& arguments) {
    const QStringList known = ShotRunner::allLocales();
    QStringList locales;
    std::vector<bool> themes;
    std::vector<QSize> sizes;
    QString outDir;
    // Reads an option's value in either form: "--theme=dark" gives what follows the "=", and
    // "--theme dark" takes the next argument and moves `i` past it, so the main loop doesn't read
    // it again. As the last argument with no value it reports the error and returns an empty
    // string; a second complaint by the caller about that empty value is dropped by fail().
    const auto value = [&](qsizetype& i, const QString& option) -> QString {
        const QString& arg = arguments[i];
        if (arg.startsWith(option + u'=')) return arg.mid(option.size() + 1);
        if (i + 1 >= arguments.size()) {
            fail(option + QStringLiteral(" needs a value"));
            return {};
        }
        return arguments[++i];
    };
    const auto addLocale = [&](const QString& tag) {
        if (tag == QLatin1String("all"))
            locales << known;
        else if (known.contains(tag))
            locales << tag;
        else
            fail(QStringLiteral("no locale %1 (the locales: %2, or all)").arg(tag, known.join(u' ')));
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help_ = true;
        } else if (arg == QLatin1String("--list")) {
            list_ = true;
        } else if (arg == QLatin1String("--locale") || arg.startsWith(QLatin1String("--locale="))) {
            // Tags may be joined by commas, as in "--locale de,fr"; empty parts are skipped. The
            // loop after it takes further words only while they are known tags or "all", so a
            // scene or folder that follows is left for the main loop.
            for (const QString& tag : value(i, QStringLiteral("--locale")).split(u',', Qt::SkipEmptyParts)) addLocale(tag);
            // More tags may follow: --locale de fr ru.
            while (i + 1 < arguments.size() &&
                   (known.contains(arguments[i + 1]) || arguments[i + 1] == QLatin1String("all")))
                addLocale(arguments[++i]);
        } else if (arg == QLatin1String("--theme") || arg.startsWith(QLatin1String("--theme="))) {
            const QString theme = value(i, QStringLiteral("--theme"));
            if (theme == QLatin1String("light"))
                themes.push_back(false);
            else if (theme == QLatin1String("dark"))
                themes.push_back(true);
            else
                fail(QStringLiteral("--theme is light or dark, not %1").arg(theme));
        } else if (arg == QLatin1String("--size") || arg.startsWith(QLatin1String("--size="))) {
            const QString size = value(i, QStringLiteral("--size"));
            // Each side has two to five digits and no leading zero, so 10x10 is the smallest size
            // accepted, while 0x844 and 390X844 are refused. The limit of five digits also keeps
            // toInt() from overflowing.
            static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
            const QRegularExpressionMatch m = form.match(size);
            if (m.hasMatch())
                sizes.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
            else
                fail(QStringLiteral("--size is WIDTHxHEIGHT (390x844), not %1").arg(size));
        } else if (arg.startsWith(u'-')) {
            // Comes after all the known options, so what still begins with a dash here is a
            // mistake and is never taken for a folder.
            fail(QStringLiteral("unknown option %1").arg(arg));
        } else if (findScene(arg)) {
            // A scene named twice is photographed once, in the place where it was first named.
            if (!options_.scenes.contains(arg)) options_.scenes << arg;
        } else if (outDir.isEmpty() && (arg.contains(u'/') || QFileInfo(arg).isDir())) {
            // Only one folder is taken. A second one falls through to the error below, as does a
            // word without "/" that names no existing folder.
            outDir = arg;
        } else {
            // The message lists the registered scenes, so a mistyped name can be put right without
            // a separate run of --list.
            QStringList names;
            for (const Scene& scene : registeredScenes()) names << scene.name;
            fail(QStringLiteral("no scene %1 (the scenes: %2; an output folder has a / in it)")
                     .arg(arg, names.join(u' ')));
        }
    }
    if (!locales.isEmpty()) {
        // Needed because "all" can come together with single tags: "--locale all de" would
        // otherwise contain de twice.
        locales.removeDuplicates();
        options_.locales = locales;
    }
    if (!themes.empty()) options_.themes = themes;
    if (!sizes.empty()) options_.sizes = sizes;
    if (!outDir.isEmpty()) options_.outDir = outDir;
}

// Hands on what differs from the defaults and leaves out the rest, which the other run fills in
// for itself. An empty scene list stays empty, so that run also picks the default scenes.
QStringList ScreensCommandLine::argumentsFor(const QString& locale) const {
    QStringList args = options_.scenes;
    args << QStringLiteral("--locale") << locale;
    // With both themes nothing is passed, as that is the default; a single theme has to be named.
    if (options_.themes.size() == 1) args << QStringLiteral("--theme") << (options_.themes[0] ? "dark" : "light");
    if (options_.sizes != ShotOptions::designSizes())
        for (const QSize size : options_.sizes)
            args << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // Always with a "/": a bare name would read as a scene.
    args << QDir(options_.outDir).absolutePath();
    return args;
}

// The defaults, the sizes and the number of locales are plain text here, so they must be changed
// by hand along with ShotOptions and the list of languages.
QString ScreensCommandLine::usage() {
    return QStringLiteral(
        "usage: nimbara-screens [SCENE...] [--locale TAG...|all] [--theme light|dark] [--size WxH] [OUT_DIR]\n"
        "       nimbara-screens --list\n"
        "Photographs every state of the scenes (default: all but those kept for request) in each theme\n"
        "and size (default: both themes; 390x844, 834x1194, 1440x900) as SCENE-STATE-LOCALE-THEME-WxH.png,\n"
        "with SCENE-STATE-LOCALE-THEME-WxH.clipped.txt listing texts that do not fit,\n"
        "SCENE-STATE-LOCALE-THEME-WxH.missing-glyphs.txt listing characters no font draws (a failure), and one\n"
        "contact-LOCALE-THEME-WxH.png per theme and size. OUT_DIR (default build/screenshots) has a / in it\n"
        "or exists. --locale all takes the 27 locales, each in a process of its own.\n");
}

}  // namespace nimbara::screens
