#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <map>

namespace {

struct Listed {
    QString scene;
    QString state;
};

QProcess* start(const QStringList& args) {
    auto* program = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program->setProcessEnvironment(env);
    program->start(QStringLiteral(NIMBARA_SCREENS_PROGRAM), args);
    return program;
}

// Runs the program to its end; its exit code, with its output for the failure message.
int run(const QStringList& args, QString* output, int timeoutMs) {
    std::unique_ptr<QProcess> program(start(args));
    if (!program->waitForFinished(timeoutMs)) {
        program->kill();
        program->waitForFinished();
        *output = QStringLiteral("timed out\n");
    }
    // The program's own failure lines first: a long log is cut in a report.
    QStringList failures, rest;
    const QString all = QString::fromUtf8(program->readAllStandardOutput() + program->readAllStandardError());
    for (const QString& line : all.split(u'\n')) {
        if (line.startsWith(QLatin1String("nimbara-screens:")) || line.startsWith(QLatin1String("  ")))
            failures << line;
        else if (!line.contains(QLatin1String("propagateSizeHints")))
            rest << line;
    }
    *output += (failures + rest).join(u'\n');
    return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
}

std::vector<Listed> listedStates(QStringList* sceneNames) {
    QString output;
    EXPECT_EQ(run({QStringLiteral("--list")}, &output, 120'000), 0) << output.toStdString();
    std::vector<Listed> states;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString scene = line.left(colon).section(u' ', 0, 0);
        *sceneNames << scene;
        for (const QString& state : line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts)) states.push_back({scene, state});
    }
    return states;
}

// Something is on it: a window that never got its page is one colour all over.
int coloursIn(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Every state of every scene, in one locale at one size, both themes: a picture of
// the window's size (or of a part of it) with a page on it, and a contact sheet per
// theme. A scene whose page changed so that a state no longer comes about fails
// here. The scenes are dealt out over a few cases that run side by side: all of them
// in one run take minutes under the sanitizers on a busy machine.
constexpr int kSceneShares = 4;

class SceneShare : public ::testing::TestWithParam<int> {};

TEST_P(SceneShare, PhotographsEveryStateOfItsScenesInOneLocaleAndSize) {
    QStringList scenes;
    const std::vector<Listed> listed = listedStates(&scenes);
    ASSERT_FALSE(listed.empty());
    ASSERT_TRUE(scenes.contains(QStringLiteral("gallery")));  // kept for request, named here
    scenes.removeDuplicates();
    QStringList mine;
    for (qsizetype i = GetParam(); i < scenes.size(); i += kSceneShares) mine << scenes[i];
    ASSERT_FALSE(mine.empty());
    std::vector<Listed> states;
    for (const Listed& state : listed)
        if (mine.contains(state.scene)) states.push_back(state);
    QTemporaryDir out;
    QString output;
    const int code = run(QStringList(mine) << QStringLiteral("--locale") << QStringLiteral("en") << QStringLiteral("--size")
                                           << QStringLiteral("390x844") << out.path(),
                         &output, 600'000);
    ASSERT_EQ(code, 0) << output.toStdString();
    for (const char* theme : {"light", "dark"}) {
        for (const Listed& state : states) {
            SCOPED_TRACE((state.scene + u'/' + state.state + u' ' + QLatin1String(theme)).toStdString());
            const QImage picture(out.filePath(QStringLiteral("%1-%2-en-%3-390x844.png").arg(state.scene, state.state,
                                                                                           QLatin1String(theme))));
            ASSERT_FALSE(picture.isNull());
            // The window, or a part of it (a header alone).
            EXPECT_TRUE(picture.size() == QSize(390, 844) ||
                        (picture.width() <= 390 && picture.height() < 844 && !picture.size().isEmpty()))
                << picture.width() << "x" << picture.height();
            EXPECT_GE(coloursIn(picture), 8);
        }
        const QImage sheet(out.filePath(QStringLiteral("contact-en-%1-390x844.png").arg(QLatin1String(theme))));
        ASSERT_FALSE(sheet.isNull());
        EXPECT_GE(coloursIn(sheet), 8);
    }
}

INSTANTIATE_TEST_SUITE_P(ScreensProgram, SceneShare, ::testing::Range(0, kSceneShares));

// Several locales run one after another, each in a process of its own, into one
// folder; a mistyped scene is refused, not taken for the output folder.
TEST(ScreensProgram, RunsEachLocaleAndRefusesAnUnknownScene) {
    QTemporaryDir out;
    QString output;
    ASSERT_EQ(run({QStringLiteral("devices"), QStringLiteral("--locale"), QStringLiteral("de"), QStringLiteral("ar"),
                   QStringLiteral("--theme"), QStringLiteral("dark"), QStringLiteral("--size"), QStringLiteral("834x1194"),
                   out.path()},
                  &output, 300'000),
              0)
        << output.toStdString();
    for (const char* locale : {"de", "ar"}) {
        SCOPED_TRACE(locale);
        const QString tag = QLatin1String(locale);
        EXPECT_EQ(QImage(out.filePath(QStringLiteral("devices-list-%1-dark-834x1194.png").arg(tag))).size(), QSize(834, 1194));
        EXPECT_FALSE(QImage(out.filePath(QStringLiteral("contact-%1-dark-834x1194.png").arg(tag))).isNull());
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("devices-list-%1-light-834x1194.png").arg(tag))));
    }

    output.clear();
    EXPECT_EQ(run({QStringLiteral("devcies")}, &output, 30'000), 2);
    EXPECT_TRUE(output.contains(QStringLiteral("no scene devcies"))) << output.toStdString();
}

}  // namespace
