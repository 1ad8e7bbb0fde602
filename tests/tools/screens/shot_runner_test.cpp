#include "app/shell/ui/motion/view_animation.h"
#include "platform/seams/time_source.h"
#include "tools/screens/scene.h"
#include "tools/screens/shot_runner.h"
#include "tools/screens/stage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nimbara::screens {
namespace {

QLabel* page(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A run of `broken` with a good scene after it: the run fails naming the broken
// scene and state and why, writes no picture for it, and still photographs the
// rest.
struct BrokenCase {
    const char* name;
    std::function<void(Stage&)> enter;
    const char* why;
};

TEST(ShotRunner, AStateThatThrowsOrNeverSettlesFailsTheRunWithItsName) {
    const BrokenCase cases[] = {
        {"throws", [](Stage&) { throw std::runtime_error("the page is gone"); }, "the page is gone"},
        {"shows-nothing", [](Stage&) {}, "showed nothing"},
        // An animation on the app's clock that starts again whenever it ends.
        {"clock-animation-restarts",
         [](Stage& stage) {
             auto* label = stage.show(page(QStringLiteral("restless")));
             auto* run = new ViewAnimation(300, label);
             run->setObjectName(QStringLiteral("restless-run"));
             QObject::connect(run, &ViewAnimation::finished, run, [run] { run->animateTo(run->value() > 0.5 ? 0 : 1); });
             run->animateTo(1);
         },
         "never settles: still moving: nimbara::ViewAnimation#restless-run"},
        // One on Qt's clock that does the same.
        {"qt-animation-restarts",
         [](Stage& stage) {
             auto* label = stage.show(page(QStringLiteral("restless")));
             auto* run = new QVariantAnimation(label);
             run->setObjectName(QStringLiteral("qt-run"));
             run->setStartValue(0.0);
             run->setEndValue(1.0);
             run->setDuration(200);
             QObject::connect(run, &QVariantAnimation::finished, run, [run] { run->start(); });
             run->start();
         },
         "never settles: still moving: QVariantAnimation#qt-run"},
        // A page waiting for an answer that never comes.
        {"waits-for-ever",
         [](Stage& stage) {
             stage.show(page(QStringLiteral("waiting")));
             stage.waitUntil([] { return false; }, QStringLiteral("an answer"));
         },
         "never settles: waiting for an answer"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene broken{QStringLiteral("broken"), {{QString::fromLatin1(c.name), c.enter}}};
        const Scene good{QStringLiteral("good"), {{QStringLiteral("page"), [](Stage& stage) {
                                                       stage.show(page(QStringLiteral("a page")));
                                                   }}}};
        QTemporaryDir out;
        // A picture of an earlier run, when the state still worked.
        const QString earlier = out.filePath(QStringLiteral("broken-%1-en-light-390x844.png").arg(c.name));
        QImage picture(390, 844, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(earlier);
        ShotOptions options;
        options.outDir = out.path();
        options.themes = {false};
        options.sizes = {{390, 844}};
        options.patienceMs = 1'000;
        ScopedManualClock clock;
        ShotRunner runner(options, QStringLiteral("en"), clock.clock);
        const std::vector<ShotRunner::Failure> failures = runner.run({&broken, &good});

        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].scene, QStringLiteral("broken"));
        EXPECT_EQ(failures[0].state, QString::fromLatin1(c.name));
        EXPECT_EQ(failures[0].shot, QStringLiteral("en light 390x844"));
        EXPECT_TRUE(failures[0].what.contains(QLatin1String(c.why))) << failures[0].what.toStdString();
        EXPECT_FALSE(QFile::exists(earlier));
        EXPECT_EQ(QImage(out.filePath(QStringLiteral("good-page-en-light-390x844.png"))).size(), QSize(390, 844));
        EXPECT_FALSE(QImage(out.filePath(QStringLiteral("contact-en-light-390x844.png"))).isNull());
    }
}

// An icon character drawn in the text font fails its state, with the text named
// beside the picture; the picture is still written to look at.
TEST(ShotRunner, ATextWithCharactersNoFontDrawsFailsItsState) {
    const Scene scene{QStringLiteral("glyphs"),
                      {{QStringLiteral("boxed"), [](Stage& stage) {
                            auto* label = stage.show(page(QString(QChar(0xF021)) + QStringLiteral(" Refresh")));
                            label->setObjectName(QStringLiteral("refresh"));
                        }},
                       {QStringLiteral("plain"), [](Stage& stage) { stage.show(page(QStringLiteral("Refresh"))); }}}};
    QTemporaryDir out;
    ShotOptions options;
    options.outDir = out.path();
    options.themes = {false};
    options.sizes = {{390, 844}};
    ScopedManualClock clock;
    ShotRunner runner(options, QStringLiteral("en"), clock.clock);
    const std::vector<ShotRunner::Failure> failures = runner.run({&scene});

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].state, QStringLiteral("boxed"));
    EXPECT_TRUE(failures[0].what.contains(QStringLiteral("U+F021"))) << failures[0].what.toStdString();
    QFile list(out.filePath(QStringLiteral("glyphs-boxed-en-light-390x844.missing-glyphs.txt")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(list.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("QLabel#refresh"))) << lines.toStdString();
    EXPECT_FALSE(QImage(out.filePath(QStringLiteral("glyphs-boxed-en-light-390x844.png"))).isNull());
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("glyphs-plain-en-light-390x844.missing-glyphs.txt"))));
}

// A moment that the next frames would end (a landing before its leave) is taken
// where the state left the clock; otherwise the program gives every state a second.
TEST(ShotRunner, MovesTheClockUnlessTheStateHoldsIt) {
    qint64 movedPlain = -1;
    qint64 movedHeld = -1;
    qint64 startPlain = 0;
    qint64 startHeld = 0;
    const Scene scene{QStringLiteral("clock"),
                      {{QStringLiteral("plain"),
                        [&](Stage& stage) {
                            startPlain = stage.clock().monotonicMs();
                            auto* label = stage.show(page(QStringLiteral("plain")));
                            QObject::connect(label, &QObject::destroyed, [&, s = &stage] {
                                movedPlain = s->clock().monotonicMs() - startPlain;
                            });
                        }},
                       {QStringLiteral("held"), [&](Stage& stage) {
                            startHeld = stage.clock().monotonicMs();
                            auto* label = stage.show(page(QStringLiteral("held")));
                            stage.holdClock();
                            QObject::connect(label, &QObject::destroyed,
                                             [&, s = &stage] { movedHeld = s->clock().monotonicMs() - startHeld; });
                        }}}};
    QTemporaryDir out;
    ShotOptions options;
    options.outDir = out.path();
    options.themes = {true};
    options.sizes = {{1440, 900}};
    ScopedManualClock clock;
    ShotRunner runner(options, QStringLiteral("en"), clock.clock);
    EXPECT_TRUE(runner.run({&scene}).empty());
    EXPECT_GE(movedPlain, 1'000);
    EXPECT_EQ(movedHeld, 0);
}

// A page whose refresh never ends: once the run is over, the wait runs out and
// finds its page gone, rather than staying parked on a clock that goes with the
// program (its coroutine frames would leak).
TEST(ShotRunner, WaitsAStateLeftBehindRunOutWhenTheRunEnds) {
    auto ended = std::make_shared<int>(0);
    auto sawPage = std::make_shared<bool>(false);
    const Scene scene{QStringLiteral("endless"), {{QStringLiteral("refreshing"), [=](Stage& stage) {
                                                      QPointer<QLabel> label = stage.show(page(QStringLiteral("refreshing")));
                                                      [](QPointer<QLabel> guard, std::shared_ptr<int> endings,
                                                         std::shared_ptr<bool> found) -> QCoro::Task<> {
                                                          co_await TimeSource::instance().sleep(1'000'000'000);
                                                          *found = !guard.isNull();
                                                          ++*endings;
                                                      }(label, ended, sawPage);
                                                  }}}};
    QTemporaryDir out;
    ShotOptions options;
    options.outDir = out.path();
    options.themes = {false, true};
    options.sizes = {{390, 844}};
    ScopedManualClock clock;
    {
        ShotRunner runner(options, QStringLiteral("en"), clock.clock);
        EXPECT_TRUE(runner.run({&scene}).empty());
    }
    EXPECT_EQ(*ended, 2);  // one per theme
    EXPECT_FALSE(*sawPage);
    EXPECT_EQ(clock.clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace nimbara::screens
