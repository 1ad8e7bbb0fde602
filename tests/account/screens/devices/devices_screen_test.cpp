/*
 * Checks the device list against a simulated service: how a device is labelled and its serial
 * masked, how the cards come in, and how the screen loads, reloads, removes and reports failures.
 * Tests prepare the service's devices or a scripted answer before open(), because opening the
 * screen loads the list, and then compare the holder's data with the widgets. Rows and dialogs can
 * outlive their use until Qt deletes them, so lookups go through onPage for visible rows and
 * newest for dialogs. Long lists are also checked for how few cards they build.
 */
#include "account/actions/actions_fixture.h"
#include "shell/ui/views/scroll_step_work.h"
#include "app/account/screens/devices/device_presentation.h"
#include "app/account/screens/devices/devices_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/pull_to_refresh.h"
#include "simulator/scripted_answer.h"
#include "support/fakes_clipboard.h"

#include <nlohmann/json.hpp>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>

#include <functional>
#include <utility>

namespace nimbara::test {
namespace {

TEST(DevicePresentation, LabelsGlyphsAndSerials) {
    const auto t = AccountActions::texts(nullptr);
    struct Case {
        QString system;
        QString label;
        IconGlyph glyph;
    };
    // Label and glyph are decided separately. "mac" is shown as macOS but gets the general glyph,
    // while "macos 14.2" keeps its own text and gets the Mac one. Letter case does not matter for
    // a known name, as "IOS" becomes iOS, and an empty system gives an empty label.
    const Case cases[] = {
        {QStringLiteral("Mobile"), t->deviceTypeMobile(), AppIcons::deviceOtherIcon},
        {QStringLiteral("desktop"), t->deviceTypeDesktop(), AppIcons::deviceOtherIcon},
        {QStringLiteral("IOS"), QStringLiteral("iOS"), AppIcons::deviceIosIcon},
        {QStringLiteral("android"), QStringLiteral("Android"), AppIcons::deviceAndroidIcon},
        {QStringLiteral("Windows"), QStringLiteral("Windows"), AppIcons::deviceDesktopIcon},
        {QStringLiteral("mac"), QStringLiteral("macOS"), AppIcons::deviceOtherIcon},
        {QStringLiteral("macos 14.2"), QStringLiteral("macos 14.2"), AppIcons::deviceMacIcon},
        {QStringLiteral("linux 6.1"), QStringLiteral("linux 6.1"), AppIcons::deviceDesktopIcon},
        {QString(), QString(), AppIcons::deviceOtherIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.toStdString());
        EXPECT_EQ(DevicePresentation::platformLabel(c.system, *t), c.label);
        EXPECT_EQ(DevicePresentation::platformGlyph(c.system), c.glyph);
    }
    // Up to eight characters a serial is shown whole. From nine on it is the first eight, four
    // dots and the last four, which may overlap: 123456789 gives 12345678 and 6789.
    EXPECT_EQ(DevicePresentation::maskedSerial(QStringLiteral("12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(DevicePresentation::maskedSerial(QStringLiteral("123456789")), QStringLiteral("12345678••••6789"));
    EXPECT_EQ(DevicePresentation::maskedSerial(QString()), QString());
}

TEST(DevicesEntrance, CardsComeInOneAfterAnother) {
    struct Case {
        int index;
        double t;
        double expected;
    };
    // Taken from the curve itself, so the table states only when a card is half-way and not how
    // far it has moved by then.
    const double mid = Curves::easeOutCubic().valueForProgress(0.5);
    // A card starts at index x 0.08 but no later than 0.9, and runs for 0.3 but not past 1.0. Card
    // 1 runs from 0.08 to 0.38 and is half-way at 0.23. Card 12 would start at 0.96, so it is held
    // to 0.9 and is half-way at 0.95, as is card 40.
    const Case cases[] = {
        {0, 0.0, 0.0},  {0, 0.15, mid},  {0, 0.3, 1.0},   {1, 0.08, 0.0}, {1, 0.23, mid},
        {1, 0.38, 1.0}, {11, 0.88, 0.0}, {11, 1.0, 1.0},  {12, 0.9, 0.0}, {12, 0.95, mid},
        {12, 1.0, 1.0}, {40, 0.95, mid}, {40, 0.89, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DevicesScreen::cardProgress(c.index, c.t), c.expected, 1e-9) << c.index << " at " << c.t;
}

class DevicesScreenTest : public ActionsFixture {
protected:
    void open() {
        page->resize(834, 1194);
        screen = new DevicesScreen(page.get());
        // As the router places it: the whole window (a lazy list asks for little room).
        screen->resize(page->size());
        screen->show();  // also when the page is up already
        page->show();
        settleWork();
    }
    // Polls until the holder is idle, for at most 200 x 10 ms, then lets another 300 ms pass on
    // the test's clock before the widgets are looked at. The fixture is passed as a parameter, so
    // the coroutine's own frame keeps the pointer.
    void settleWork() {
        drive(time, [](DevicesScreenTest* self) -> QCoro::Task<bool> {
            co_await TimeSource::instance().sleep(20);
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_await TimeSource::instance().sleep(300);
            co_return true;
        }(this));
        settle(20);
    }
    // What the page shows of a name: a row the list let go stays, hidden, until deleted.
    template <typename T = QWidget>
    QList<T*> onPageAll(const QString& name) const {
        QList<T*> shownOnes;
        // isVisibleTo asks whether the row would be visible if the screen were, so a hidden row
        // drops out even before it is deleted.
        for (T* view : screen->findChildren<T*>(name))
            if (view->isVisibleTo(screen)) shownOnes.append(view);
        return shownOnes;
    }
    template <typename T = QWidget>
    T* onPage(const QString& name) const {
        // Gives the first visible match or null, so a test can also use it to prove that something
        // is not shown.
        const auto all = onPageAll<T>(name);
        return all.isEmpty() ? nullptr : all.front();
    }
    QString usage() const { return onPage<QLabel>(QStringLiteral("devices-usage"))->text(); }
    // The newest of a kind in the window (a closed dialog may linger until deleted).
    template <typename T>
    T* newest(const QString& name) const {
        // Searches from the window, not the screen, so that dialogs placed beside the screen are
        // found as well.
        const auto all = page->window()->findChildren<T*>(name);
        return all.isEmpty() ? nullptr : all.back();
    }
    DialogAction* dialogAction() const { return newest<DialogAction>(QStringLiteral("devices-dialog-action")); }
    // Looks in the holder's list, not in the widgets, and gives a null Json when no device has the
    // serial. The tests use that null to tell that a device is gone.
    Json entry(const QString& serial) const {
        for (const Json& d : holder->devices())
            if (d.value("serial", std::string()) == serial.toStdString()) return d;
        return Json();
    }

    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    DevicesScreen* screen = nullptr;
};

TEST_F(DevicesScreenTest, ListDetailsAndRemovalOfAnotherDevice) {
    ASSERT_TRUE(signInMember());
    auto* account = serviceState().findByEmail(kMemberEmail);
    // Attached before the screen opens, so the first load already brings two devices: this
    // computer and the laptop.
    serviceState().attachDevice(*account, QStringLiteral("Laptop"), QStringLiteral("other-serial-0001"),
                                QStringLiteral("windows"));
    open();
    EXPECT_EQ(usage(), QStringLiteral("2 / %1").arg(account->deviceLimit));
    ASSERT_TRUE(onPage(QStringLiteral("devices-card-other-serial-0001")));
    // Exactly one badge: the other device must not be marked as the current one.
    EXPECT_EQ(onPageAll<QLabel>(QStringLiteral("devices-current-badge")).size(), 1);

    // This computer: the dialog only closes.
    screen->openDetails(entry(device->info.serial));
    settle(20);
    ASSERT_TRUE(dialogAction());
    EXPECT_EQ(dialogAction()->label(), t->closeButton());
    dialogAction()->click();
    settle(20);

    // Another device: its serial is masked, copied whole, and it can be removed.
    auto clipboard = std::make_shared<FakeClipboard>();
    registerPlugin<Clipboard>(clipboard);
    screen->openDetails(entry(QStringLiteral("other-serial-0001")));
    settle(20);
    // The first eight characters are "other-se" and the last four "0001". The copy button must
    // still give the serial without the dots.
    EXPECT_EQ(newest<QLabel>(QStringLiteral("devices-serial"))->text(), QStringLiteral("other-se••••0001"));
    newest<QToolButton>(QStringLiteral("devices-copy-serial"))->click();
    EXPECT_EQ(clipboard->content, QStringLiteral("other-serial-0001"));
    EXPECT_EQ(shown(), t->copiedToClipboard());
    passTime(3'000);
    // The same button that only closed the dialog for this computer now removes the device, so its
    // label is checked before the click.
    ASSERT_EQ(dialogAction()->label(), t->removeDevice());
    dialogAction()->click();
    settleWork();
    EXPECT_EQ(shown(), t->deviceRemoved());
    // The count and the card must both follow the removal without a reload by the test.
    EXPECT_EQ(usage(), QStringLiteral("1 / %1").arg(account->deviceLimit));
    EXPECT_FALSE(onPage(QStringLiteral("devices-card-other-serial-0001")));
}

// The person leaves the page while its request waits on a held answer.
TEST_F(DevicesScreenTest, LeavingWhileARequestWaitsEndsItQuietly) {
    ASSERT_TRUE(signInMember());
    auto* account = serviceState().findByEmail(kMemberEmail);
    const QString serial = QStringLiteral("other-serial-0002");
    serviceState().attachDevice(*account, QStringLiteral("Laptop"), serial, QStringLiteral("windows"));
    // The order matters: reloading leaves the device in the list, while the removal takes it away
    // and so must come last.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"reloading the list",
         [&] {
             holdRequest("POST", QStringLiteral("/device"));
             screen->refresh();
         }},
        {"removing a device",
         [&] {
             holdRequest("DELETE", QStringLiteral("/device/") + serial);
             screen->removeSelectedDevice(entry(serial));
         }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        // On the first pass the pointer is null, which delete accepts.
        delete screen;
        open();
        // The removal needs the device's entry, so each case first makes sure that the new
        // screen's load has brought it.
        ASSERT_FALSE(entry(serial).is_null());
        start();
        leaveWhileItWaits(screen);
    }
    // The answer arrives after the screen is gone, yet the holder's list must still lose the
    // device.
    EXPECT_TRUE(entry(serial).is_null()) << "the removal still went through";
}

TEST_F(DevicesScreenTest, ALoadFailureShowsTheServiceTextUntilARetry) {
    ASSERT_TRUE(signInMember());
    // Fills the holder before the failure is scripted, so the screen opens with a list to keep.
    run(holder->loadDevices());
    // A rate limit while a list is held: the list stays, the failure is shown.
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/device")),
               sim::ScriptedAnswer::envelope(429, QStringLiteral("Slow <b>down</b>"), std::nullopt, 429));
    open();
    auto* message = onPage<QLabel>(QStringLiteral("devices-message"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(holder->lastError());
    // The page must show the holder's own error text. With plain text the <b> tags in it appear as
    // characters instead of making a word bold.
    EXPECT_EQ(message->text(), *holder->lastError());
    EXPECT_EQ(message->textFormat(), Qt::PlainText);  // service text is never markup
    // The scripted failure does not meet the second load, so the retry gets the service's real
    // list with this one computer.
    onPage<QToolButton>(QStringLiteral("devices-retry"))->click();
    settleWork();
    EXPECT_FALSE(onPage<QLabel>(QStringLiteral("devices-message")) && onPage(QStringLiteral("devices-error")));
    EXPECT_EQ(usage(), QStringLiteral("1 / %1").arg(serviceState().findByEmail(kMemberEmail)->deviceLimit));
}

TEST_F(DevicesScreenTest, PullingThePageDownReloadsTheList) {
    ASSERT_TRUE(signInMember());
    open();
    PullToRefresh* pull = screen->pullToRefresh();
    ASSERT_TRUE(pull);
    // The page came in once: its entrance and the cards' run are under way or done.
    auto started = [](const QVariantAnimation* a) { return a->state() == QAbstractAnimation::Running || a->currentTime() > 0; };
    EXPECT_TRUE(started(screen->entrance()->controller()));
    EXPECT_TRUE(started(screen->listController()));

    auto* account = serviceState().findByEmail(kMemberEmail);
    // Attached after the screen has loaded, so its card can only come from the reload that the
    // pull starts.
    serviceState().attachDevice(*account, QStringLiteral("Tablet"), QStringLiteral("tablet-serial-9"),
                                QStringLiteral("android"));
    // Forgets the request made on opening, so that the count below is the pull's alone.
    sim.clearRecords();
    QWidget* viewport = pull->child()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseMove(viewport, QPoint(100, 40));   // engages: more than 10 down at the top
    QTest::mouseMove(viewport, QPoint(100, 290));  // 250 further: offset 125
    // The offset is half of the way dragged after the pull engages at y = 40: 290 - 40 = 250, and
    // half of that is 125.
    EXPECT_NEAR(pull->pullOffset(), 125, 1);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 290));
    EXPECT_TRUE(pull->isRefreshing());
    // Gives the refresh up to 200 x 50 ms of the test's time, so a refresh that never ends fails
    // the next check instead of hanging.
    for (int i = 0; i < 200 && pull->isRefreshing(); ++i) passTime(50);
    EXPECT_FALSE(pull->isRefreshing());
    settle(20);
    EXPECT_EQ(hits("POST", "/device"), 1);
    EXPECT_TRUE(onPage(QStringLiteral("devices-card-tablet-serial-9")));
}

TEST_F(DevicesScreenTest, ARefusedListShowsTheFailureNotAnEmptyAccount) {
    ASSERT_TRUE(signInMember());
    // With no devices held there is no older list to show. The refusal must then appear as an
    // error, since the empty view would tell the person that the account has no devices.
    service->setDevicesQuietly({});
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/device")),
               sim::ScriptedAnswer::envelope(403, QStringLiteral("Access denied"), std::nullopt, 403));
    open();
    EXPECT_TRUE(onPage(QStringLiteral("devices-error")));
    EXPECT_FALSE(onPage(QStringLiteral("devices-empty")));
    EXPECT_EQ(onPage<QLabel>(QStringLiteral("devices-message"))->text(), QStringLiteral("Access denied"));
}

// The message stands in the middle of what the header leaves, as the window's height changes too.
TEST_F(DevicesScreenTest, WithoutCardsTheMessageFillsTheView) {
    ASSERT_TRUE(signInMember());
    service->setDevicesQuietly({});
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/device")),
               sim::ScriptedAnswer::envelope(403, QStringLiteral("Access denied"), std::nullopt, 403));
    open();
    // The window shrinks first and then grows, so a message that kept an earlier height would fail
    // one way or the other.
    for (const int height : {1194, 700, 1000}) {
        SCOPED_TRACE(height);
        screen->resize(834, height);
        drainEvents();
        QWidget* message = onPage(QStringLiteral("devices-error"));
        ASSERT_TRUE(message);
        QWidget* view = screen->list()->viewport();
        // The message's lower edge, in the viewport's coordinates, stays 16 px above the bottom at
        // each height, and a scroll range of 0 shows that nothing runs over.
        EXPECT_EQ(message->mapTo(view, QPoint(0, message->height())).y(), view->height() - 16);
        EXPECT_EQ(screen->list()->verticalScrollBar()->maximum(), 0);
    }
}

TEST_F(DevicesScreenTest, ALongListBuildsAndMovesOnlyTheCardsWithinReach) {
    ASSERT_TRUE(signInMember());
    constexpr int kDevices = 2000;
    Json devices = Json::array();
    for (int i = 0; i < kDevices; ++i)
        devices.push_back({{"id", i + 1},
                           {"name", "Device " + std::to_string(i)},
                           {"serial", "serial-" + std::to_string(i)},
                           {"system", i % 2 ? "android" : "windows"},
                           {"created_at", "2026-01-02T03:04:05Z"},
                           {"updated_at", "2026-01-02T03:04:05Z"}});
    // The limit equals the number of devices, so all 2000 slots are in use.
    const Json data = {{"total", kDevices}, {"devices", std::move(devices)}, {"device_limit", kDevices}};
    auto answer = sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), data);
    answer.times = 0;  // every load
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/device")), answer);
    open();
    ASSERT_EQ(holder->devices().size(), std::size_t(kDevices));
    EXPECT_EQ(usage(), QStringLiteral("2000 / 2000"));
    LazyScrollList* list = screen->list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->itemCount(), 2 + kDevices);  // the header and the slots in use first
    QScrollBar* bar = list->verticalScrollBar();
    // Cards are at least 60 px tall.
    const int bound = 4 * rowsInView(*list, 60);
    EXPECT_LE(list->builtCount(), bound);
    expectBoundedScrolling(*list, bound);
    // The last card is reached.
    bar->setValue(bar->maximum());
    drainEvents();
    EXPECT_TRUE(onPage(QStringLiteral("devices-card-serial-1999")));

    // A reload of the same list builds what is built again, where it was.
    bar->setValue(bar->maximum() / 2);
    // The pending events are handled before the position is read, so that the value kept is the
    // one the list settled on.
    drainEvents();
    const int scrolled = bar->value();
    sim.clearRecords();
    screen->refresh();
    settleWork();
    EXPECT_EQ(hits("POST", "/device"), 1);
    // The reload must neither jump to the top nor build more cards than scrolling does.
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_LE(list->builtCount(), bound);
}

TEST_F(DevicesScreenTest, WithoutAHolderOnlyServiceUnavailable) {
    QWidget orphan;
    // The parent is a bare widget outside the fixture's page, so the screen finds no holder. The
    // orphan owns it and deletes it at the end of the test.
    auto* alone = new DevicesScreen(&orphan);
    orphan.show();
    settle(20);
    EXPECT_TRUE(alone->findChild<QLabel*>(QStringLiteral("devices-unavailable")));
    // Without a holder there is nothing to reload, so the refresh button must be absent too.
    EXPECT_FALSE(alone->findChild<QToolButton*>(QStringLiteral("devices-refresh")));
}

}  // namespace
}  // namespace nimbara::test
