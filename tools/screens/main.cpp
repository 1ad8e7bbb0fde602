// nimbara-screens: photographs the app's pages in every state, theme, design size and
// locale from the scenes registered beside them (tools/screens/scenes), and draws a
// contact sheet per locale, theme and size. scripts/screenshots runs it under Xvfb.
#include "platform/seams/time_source.h"
#include "tools/screens/private_home.h"
#include "tools/screens/scene.h"
#include "tools/screens/screens_command_line.h"
#include "tools/screens/shot_runner.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QProcess>

#include <cstdio>

using namespace nimbara;
using namespace nimbara::screens;

int main(int argc, char** argv) {
    PrivateHome home;  // before anything reads the places it sets
    // The app's developer log and the start-up trace would drown the run's own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("nimbara.*.debug=false\nnimbara.dev=false"));
    QApplication app(argc, argv);
    const ScreensCommandLine line(QApplication::arguments().mid(1));
    if (line.helpOnly()) {
        std::printf("%s", qPrintable(ScreensCommandLine::usage()));
        return 0;
    }
    if (!line.ok()) {
        std::fprintf(stderr, "nimbara-screens: %s\n%s", qPrintable(line.error()), qPrintable(ScreensCommandLine::usage()));
        return 2;
    }
    if (line.listOnly()) {
        for (const Scene& scene : registeredScenes()) {
            QStringList states;
            for (const SceneState& state : scene.states) states << state.name;
            std::printf("%s%s: %s\n", qPrintable(scene.name), scene.onRequest ? " (on request)" : "",
                        qPrintable(states.join(u' ')));
        }
        return 0;
    }
    const ShotOptions& options = line.options();

    // Each locale in a process of its own: App and the fonts are set up once per process.
    if (options.locales.size() > 1) {
        QStringList failed;
        for (const QString& locale : options.locales) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), line.argumentsFor(locale));
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                failed << locale;
        }
        if (!failed.isEmpty()) {
            std::fprintf(stderr, "nimbara-screens: failed in %s\n", qPrintable(failed.join(u' ')));
            return 1;
        }
        return 0;
    }

    const QString locale = options.locales.front();
    if (!ShotRunner::useLocale(locale)) {
        std::fprintf(stderr, "nimbara-screens: no catalogue for %s\n", qPrintable(locale));
        return 2;
    }
    std::vector<const Scene*> scenes;
    for (const Scene& scene : registeredScenes())
        if (options.scenes.isEmpty() ? !scene.onRequest : options.scenes.contains(scene.name)) scenes.push_back(&scene);

    ScopedManualClock clock;
    ShotRunner runner(options, locale, clock.clock);
    const std::vector<ShotRunner::Failure> failures = runner.run(scenes);
    std::printf("%d pictures in %s\n", runner.written(), qPrintable(options.outDir));
    if (failures.empty()) return 0;
    std::fprintf(stderr, "nimbara-screens: %zu state(s) failed in %s:\n", failures.size(), qPrintable(locale));
    for (const ShotRunner::Failure& f : failures)
        std::fprintf(stderr, "  %s/%s (%s): %s\n", qPrintable(f.scene), qPrintable(f.state), qPrintable(f.shot),
                     qPrintable(f.what));
    return 1;
}
