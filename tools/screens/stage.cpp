#include "tools/screens/stage.h"

#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "tools/screens/scene_failure.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbara::screens {

namespace {

constexpr qint64 kFrameMs = 20;
// Every state gets this much of the app's time: entrances, sheets and transitions
// on the app's clock end well within it.
constexpr qint64 kSettleMs = 1'000;
constexpr qint64 kRequestDrainMs = 5'000;  // real time
// Beyond this much of the app's time, a state never settles.
constexpr qint64 kMaxClockMs = 60'000;
// A loop without end (a pulse, a guide) stands still at this part of one round.
constexpr double kLoopPhase = 0.75;
// A timer that starts itself again keeps the clock busy for ever: the waits left
// behind get this many of the clock's moves to run out.
constexpr int kRunOutMoves = 1'000;

QString describe(const QObject* object) {
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty()) text += u'#' + object->objectName();
    if (const QObject* parent = object->parent()) {
        text += QStringLiteral(" of ") + QString::fromLatin1(parent->metaObject()->className());
        if (!parent->objectName().isEmpty()) text += u'#' + parent->objectName();
    }
    return text;
}

// Until a reply has ended: its body may still be on its way after the headers.
int requestsInFlight() { return sharedHttpClient()->unfinished(); }

// Qt's animations run on Qt's own clock: finite ones jump to their end, endless
// ones stand still at a fixed point, so every picture is the same. Answers what
// still runs (an animation that starts again whenever it ends).
QStringList restQtAnimations() {
    QStringList running;
    for (int round = 0; round < 4; ++round) {
        running.clear();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QAbstractAnimation* animation : top->findChildren<QAbstractAnimation*>()) {
                if (animation->state() != QAbstractAnimation::Running) continue;
                running << describe(animation);
                auto* entrance = qobject_cast<ScreenEntranceAnimations*>(animation->parent());
                const int once = animation->duration();
                if ((entrance && entrance->isRepeating()) || animation->loopCount() < 0 || once < 0) {
                    animation->setCurrentTime(once > 0 ? int(once * kLoopPhase) : 0);
                    animation->pause();
                } else {
                    animation->setCurrentTime(animation->totalDuration());
                }
            }
        }
        if (running.isEmpty()) break;
        QCoreApplication::processEvents();
    }
    return running;
}

// Animations on the app's clock that are still on their way (not the endless ones:
// a spinner turns for ever and is photographed where the clock has it).
QStringList runningViewAnimations() {
    QStringList running;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (ViewAnimation* animation : top->findChildren<ViewAnimation*>())
            if (animation->isRunning() && !animation->isRepeating()) running << describe(animation);
    return running;
}

// Sleeps until an event comes or `ms` pass. Not processEvents(flags, ms): with a time
// limit Qt drops WaitForMoreEvents and spins, taking the core the answer needs.
void waitReal(int ms) {
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

Stage::Stage(ManualClock& clock) : clock_(clock) {}

Stage::~Stage() {
    endState();
    endScene();
    runOutWaits();
}

const AppTheme& Stage::theme() const { return dark_ ? AppTheme::dark() : AppTheme::light(); }

QWidget* Stage::window() {
    if (window_) return window_;
    window_ = new QWidget;
    window_->setWindowTitle(QStringLiteral("nimbara-screens"));
    AppTheme::apply(window_, theme());
    window_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    window_->resize(size_);
    window_->show();
    window_->activateWindow();
    return window_;
}

void Stage::place(QWidget* page) {
    window()->layout()->addWidget(page);
    page->show();
}

void Stage::useWindow(QWidget* window) {
    borrowed_ = window;
    window->resize(size_);
    if (!window->isVisible()) window->show();
    window->activateWindow();
}

void Stage::runEvents() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void Stage::advance(qint64 ms) {
    runEvents();
    for (qint64 moved = 0; moved < ms; moved += kFrameMs) {
        clock_.advance(std::min(kFrameMs, ms - moved));
        runEvents();
    }
}

bool Stage::turn(bool moveClock, qint64& moved, qint64 started) {
    if (moved > kMaxClockMs || QDateTime::currentMSecsSinceEpoch() - started > patienceMs_) return false;
    // The network answers in real time: the clock waits for it, or a time-out on
    // the app's clock would beat an answer that is on its way.
    if (moveClock && requestsInFlight() == 0) {
        clock_.advance(kFrameMs);
        moved += kFrameMs;
        runEvents();
    } else {
        waitReal(10);
    }
    return true;
}

void Stage::waitUntil(const std::function<bool()>& done, const QString& what) {
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    qint64 moved = 0;
    runEvents();
    while (!done()) {
        if (!turn(false, moved, started)) throw SceneFailure(QStringLiteral("never settles: waiting for ") + what);
        runEvents();
    }
}

void Stage::advanceUntil(const std::function<bool()>& done, const QString& what) {
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    qint64 moved = 0;
    runEvents();
    restQtAnimations();
    while (!done()) {
        if (!turn(true, moved, started)) throw SceneFailure(QStringLiteral("never settles: waiting for ") + what);
        restQtAnimations();
    }
}

void Stage::await(QCoro::Task<> task, const QString& what) {
    await([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)),
          what);
}

void Stage::cropTo(QWidget* widget, int margin) {
    crop_ = widget;
    cropMargin_ = margin;
}

void Stage::beginState(const QString& locale, bool dark, QSize size) {
    locale_ = locale;
    dark_ = dark;
    size_ = size;
    holdClock_ = false;
    awaitedAnswers_ = 0;
    crop_ = nullptr;
    cropMargin_ = 0;
    AppTheme::setCurrent(theme());
    ResponsiveMetrics::init(size.width(), size.height());
}

void Stage::settle() {
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    qint64 moved = 0;
    for (;;) {
        runEvents();
        QStringList moving = restQtAnimations();
        if (const int requests = requestsInFlight(); requests > awaitedAnswers_)
            moving << QStringLiteral("%1 request(s) in flight").arg(requests);
        if (!holdClock_) moving << runningViewAnimations();
        if (moving.isEmpty() && (holdClock_ || moved >= kSettleMs)) break;
        if (!turn(!holdClock_, moved, started))
            throw SceneFailure(QStringLiteral("never settles: still moving: ") + moving.join(QStringLiteral("; ")));
    }
    if (QWidget* shown = pictureWindow()) {
        shown->update();
        runEvents();
    }
}

QWidget* Stage::pictureWindow() const {
    if (borrowed_) return borrowed_;
    return window_;
}

QRect Stage::pictureArea() const {
    QWidget* shown = pictureWindow();
    if (!shown) return {};
    if (!crop_) return shown->rect();
    const QRect widget(crop_->mapTo(shown, QPoint(0, 0)), crop_->size());
    return widget.adjusted(-cropMargin_, -cropMargin_, cropMargin_, cropMargin_) & shown->rect();
}

void Stage::endState() {
    delete window_;
    borrowed_ = nullptr;
    crop_ = nullptr;
    runEvents();
    while (!stateObjects_.empty()) stateObjects_.pop_back();
    runEvents();
}

void Stage::endScene() {
    // A request still out would answer into the client of a fixture that is gone:
    // let the fixtures' service answer it first.
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + kRequestDrainMs;
    while (requestsInFlight() > 0 && QDateTime::currentMSecsSinceEpoch() < until) {
        waitReal(20);
        runEvents();
    }
    while (!fixtures_.empty()) fixtures_.pop_back();
    runEvents();
}

void Stage::runOutWaits() {
    for (int move = 0; move < kRunOutMoves && clock_.pendingTimers() > 0; ++move) {
        clock_.advance(clock_.nextDueIn());
        runEvents();
    }
}

}  // namespace nimbara::screens
