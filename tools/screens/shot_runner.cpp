/*
 * Photographs each state of the given scenes in every theme and size for one locale, and writes
 * the pictures, the lists of clipped texts and missing glyphs, and the contact sheets. useLocale()
 * has to come before run(), because the clipped-text finder is made for the current catalogue. All
 * scenes share one Stage; each picture goes through beginState(), the state's own function,
 * settle(), the grab and its checks, and endState(). A state that fails is recorded and the run
 * goes on, so the returned list holds all the failures together.
 */
#include "tools/screens/shot_runner.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/locale/language_display_names.h"
#include "app/shell/locale/resolve_app_locale.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/system_locale.h"
#include "tools/screens/clipped_text_finder.h"
#include "tools/screens/contact_sheet.h"
#include "tools/screens/missing_glyph_finder.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <map>

namespace nimbara::screens {

namespace {

// The system locale App reads at start: the locale being photographed, with its own
// way of writing times of day.
class FixedSystemLocale final : public SystemLocale {
public:
    // Answers with the code of the locale being photographed and not the machine's own, so
    // pictures don't depend on the settings of the computer that takes them.
    explicit FixedSystemLocale(QString code) : code_(std::move(code)) {}
    QString localeCode() override { return code_; }
    bool uses24HourClock() override { return uses24HourClockIn(code_); }

private:
    QString code_;
};

QString themeName(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// Whether a picture has anything on it: one colour all over is a window that
// never got its page.
bool isBlank(const QImage& image) {
    // A null image counts as blank, which also keeps the pixel() call below off an image without
    // pixels.
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    // Looks at every third pixel in both directions, which is a ninth of the work: a 390x844
    // picture needs at most 130 * 282 = 36'660 looks. It stops at the first pixel that differs, so
    // an ordinary page is settled early.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return false;
    return true;
}

// Names become file names, one per state.
QString misnamed(const Scene& scene) {
    // "qr-code" and "card2" match; "Card", "qr_code", "-card" and "qr--code" don't. That leaves
    // nothing in a name that a file system would treat specially.
    static const QRegularExpression form(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    if (!form.match(scene.name).hasMatch()) return QStringLiteral("a scene's name is lower case letters, digits and hyphens");
    if (scene.states.empty()) return QStringLiteral("the scene has no states");
    QStringList seen;
    for (const SceneState& state : scene.states) {
        if (!form.match(state.name).hasMatch())
            return QStringLiteral("state \"%1\": a state's name is lower case letters, digits and hyphens").arg(state.name);
        // Two states with one name would write to the same file, and the later picture would
        // silently replace the earlier.
        if (seen.contains(state.name)) return QStringLiteral("two states are named %1").arg(state.name);
        seen << state.name;
    }
    // An empty string means the scene is well named.
    return {};
}

}  // namespace

// A static inside the function is built on first use, so the sizes are there even if another
// file's static initialisation creates a ShotOptions.
const std::vector<QSize>& ShotOptions::designSizes() {
    static const std::vector<QSize> sizes{{390, 844}, {834, 1194}, {1440, 900}};
    return sizes;
}

QStringList ShotRunner::allLocales() {
    QStringList codes;
    for (const LanguageDisplayName& language : languageDisplayNames()) codes << language.code.toString();
    return codes;
}

// Switches the whole application to one locale: catalogue, layout direction, fonts and the system
// locale that the app reads. It returns false for a code that is not in the list, before changing
// anything, and also when no catalogue is current after the switch.
bool ShotRunner::useLocale(const QString& locale) {
    if (!allLocales().contains(locale)) return false;
    const LocaleId id = localeOfLanguageCode(locale);
    AppLocalizations::setCurrent(id);
    if (!AppLocalizations::current()) return false;
    // Set both ways and not just for right-to-left, so that a locale used after Arabic, say, gets
    // its direction back.
    QApplication::setLayoutDirection(isRightToLeft(id) ? Qt::RightToLeft : Qt::LeftToRight);
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    // Registered last, once the catalogue is known to be there, so a failed switch leaves the
    // earlier system locale in place.
    registerPlugin<SystemLocale>(std::make_shared<FixedSystemLocale>(locale));
    return true;
}

// The one place where picture names are formed: the success state of checkout in English, dark, at
// 390x844 gives "checkout-success-en-dark-390x844". The pictures and both kinds of text list add
// their endings to it.
QString ShotRunner::fileBase(const QString& scene, const QString& state, const QString& locale, bool dark, QSize size) {
    return QStringLiteral("%1-%2-%3-%4-%5x%6")
        .arg(scene, state, locale, themeName(dark))
        .arg(size.width())
        .arg(size.height());
}

ShotRunner::ShotRunner(ShotOptions options, QString locale, ManualClock& clock)
    : options_(std::move(options)), locale_(std::move(locale)), clock_(clock) {}

std::vector<ShotRunner::Failure> ShotRunner::run(const std::vector<const Scene*>& scenes) {
    std::vector<Failure> failures;
    const QDir out(options_.outDir);
    // Without the folder no picture could be saved, so the run ends here with a single failure and
    // not one for each state.
    if (!QDir().mkpath(out.path())) {
        failures.push_back({{}, {}, {}, QStringLiteral("cannot make the folder %1").arg(out.path())});
        return failures;
    }
    const ClippedTextFinder finder = ClippedTextFinder::forCurrentCatalogue();
    // One contact sheet per theme and size, filled by all scenes in turn and drawn at the end. The
    // key uses the size's index, because QSize has no ordering for a map.
    std::map<std::pair<bool, int>, ContactSheet> sheets;
    Stage stage(clock_);
    stage.setPatience(options_.patienceMs);

    for (const Scene* scene : scenes) {
        // A misnamed scene is reported and skipped before any of its states runs; the other scenes
        // still go on.
        if (const QString wrong = misnamed(*scene); !wrong.isEmpty()) {
            failures.push_back({scene->name, {}, {}, wrong});
            std::fprintf(stderr, "nimbara-screens: %s: %s\n", qPrintable(scene->name), qPrintable(wrong));
            continue;
        }
        int pictures = 0;
        int clippedPictures = 0;
        for (const bool dark : options_.themes) {
            for (size_t s = 0; s < options_.sizes.size(); ++s) {
                const QSize size = options_.sizes[s];
                // try_emplace makes the sheet the first time a theme and size come up and finds it
                // again for later scenes. The reference stays valid while other sheets are added,
                // as a std::map doesn't move its elements.
                ContactSheet& sheet =
                    sheets.try_emplace({dark, int(s)}, locale_, dark, size).first->second;
                const QString shot = QStringLiteral("%1 %2 %3x%4").arg(locale_, themeName(dark)).arg(size.width()).arg(size.height());
                for (const SceneState& state : scene->states) {
                    const QString base = fileBase(scene->name, state.name, locale_, dark, size);
                    // An earlier run's picture of a state that fails now would pass for
                    // this run's.
                    QFile::remove(out.filePath(base + QStringLiteral(".png")));
                    // The text lists are written only when there is something to list, so an old
                    // one would otherwise stay beside a new picture that has no such trouble.
                    QFile::remove(out.filePath(base + QStringLiteral(".clipped.txt")));
                    QFile::remove(out.filePath(base + QStringLiteral(".missing-glyphs.txt")));
                    stage.beginState(locale_, dark, size);
                    try {
                        state.enter(stage);
                        // Entering a state may leave layouts, animations or requests still
                        // running, so the picture waits until the stage has settled.
                        stage.settle();
                        QWidget* window = stage.pictureWindow();
                        if (!window) throw SceneFailure(QStringLiteral("the state showed nothing"));
                        const QRect area = stage.pictureArea();
                        const QImage picture = window->grab(area).toImage();
                        // For the whole window the picture must have the size asked for, which
                        // catches a window that grew or shrank; for a part of it, the size of that
                        // part. The picture's size is in device pixels, so a scale factor other
                        // than 1 fails here too.
                        const QSize expected = area == window->rect() ? size : area.size();
                        if (picture.size() != expected)
                            throw SceneFailure(QStringLiteral("the picture is %1x%2, not %3x%4")
                                                   .arg(picture.width())
                                                   .arg(picture.height())
                                                   .arg(expected.width())
                                                   .arg(expected.height()));
                        if (isBlank(picture)) throw SceneFailure(QStringLiteral("the picture is blank"));
                        // Both this and the search for missing glyphs look at the live widgets and
                        // not the picture, so they must run before endState().
                        const std::vector<ClippedText> clipped = finder.find(window, area);
                        const QString file = out.filePath(base + QStringLiteral(".png"));
                        if (!picture.save(file, "PNG")) throw SceneFailure(QStringLiteral("cannot write ") + file);
                        // Counts every image written, contact sheets included, while `pictures`
                        // counts this scene's states for the line printed below.
                        ++written_;
                        ++pictures;
                        if (!clipped.empty()) {
                            ++clippedPictures;
                            // Clipped texts are noted in a list, in the printed count and on the
                            // contact sheet, but don't make the state fail.
                            QFile list(out.filePath(base + QStringLiteral(".clipped.txt")));
                            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                                QString text = QStringLiteral("# kind\tx,y wxh\tview\twhat\ttext\n");
                                for (const ClippedText& c : clipped) text += c.line() + u'\n';
                                list.write(text.toUtf8());
                            }
                        }
                        sheet.add(scene->name, state.name, picture, clipped);
                        // Characters no font draws show as empty boxes: the state fails,
                        // with its picture kept to look at.
                        const std::vector<MissingGlyphs> boxes = findMissingGlyphs(window, area);
                        // By now the picture is saved and counted, so such a state appears both
                        // among the pictures and among the failures.
                        if (!boxes.empty()) {
                            QFile list(out.filePath(base + QStringLiteral(".missing-glyphs.txt")));
                            QString text = QStringLiteral("# x,y wxh\tview\tfont\tmissing\ttext\n");
                            for (const MissingGlyphs& m : boxes) text += m.line() + u'\n';
                            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write(text.toUtf8());
                            const QString what = QStringLiteral("%1 text(s) drawn in a font without their characters: %2")
                                                     .arg(boxes.size())
                                                     .arg(boxes.front().line());
                            failures.push_back({scene->name, state.name, shot, what});
                            std::fprintf(stderr, "nimbara-screens: %s/%s (%s): %s\n", qPrintable(scene->name),
                                         qPrintable(state.name), qPrintable(shot), qPrintable(what));
                        }
                    } catch (const std::exception& e) {
                        // A failed state gets an entry on the contact sheet in place of its
                        // picture, so the gap can be seen there as well.
                        const QString what = QString::fromStdString(e.what());
                        failures.push_back({scene->name, state.name, shot, what});
                        std::fprintf(stderr, "nimbara-screens: %s/%s (%s): %s\n", qPrintable(scene->name),
                                     qPrintable(state.name), qPrintable(shot), qPrintable(what));
                        sheet.addFailure(scene->name, state.name, what);
                    }
                    // Reached after a success and after a caught failure alike, so what a state
                    // held or changed is undone before the next one begins.
                    stage.endState();
                }
            }
        }
        // Comes after the last theme and size, so whatever the stage keeps for a scene lasts
        // through all of its pictures.
        stage.endScene();
        std::printf("%s: %d pictures in %s%s\n", qPrintable(scene->name), pictures, qPrintable(locale_),
                    clippedPictures ? qPrintable(QStringLiteral(", %1 with texts that do not fit").arg(clippedPictures))
                                    : "");
        // Output to a pipe or file is buffered in blocks; flushing after each scene lets a long
        // run show its progress there too.
        std::fflush(stdout);
    }

    if (options_.contactSheets) {
        for (const auto& [key, sheet] : sheets) {
            if (sheet.isEmpty()) continue;
            const QString file = out.filePath(sheet.fileName());
            // A sheet that can't be written is a failure of its own, without a scene or state, and
            // doesn't stop the remaining sheets.
            if (sheet.draw().save(file, "PNG"))
                ++written_;
            else
                failures.push_back({{}, {}, {}, QStringLiteral("cannot write ") + file});
        }
    }
    return failures;
}

}  // namespace nimbara::screens
