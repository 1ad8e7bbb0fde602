// The popup of unseen notices: which notice it shows, the per-account seen set and
// its store, the reload memory, and "View all".
#include "bell_fixture.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/preference_keys.h"
#include "support/fakes_system_locale.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <algorithm>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Drives the check for unseen notices against a simulated service and follows a notice from the
// service's list, past the seen set, into the popup. A check starts when a bell joins the page or
// a test calls showNoticePopupIfNeeded(); inFlight() is true while it runs and keeps a second one
// out. Seen ids lie in the preferences under a key made from the account, which tests write before
// a check or read afterwards. A check that shows a popup ends when the popup does, so tests launch
// it and spin; one expected to show nothing is run through.
class NoticePopupTest : public BellFixture {
protected:
    // Three new notices besides the two stock ones, which the member has read. The
    // service lists them newest first by id, so 102 (the latest created) is in the
    // middle of the list.
    void SetUp() override {
        BellFixture::SetUp();
        member().readNotices = {QStringLiteral("11"), QStringLiteral("12")};
        // Creation days and ids disagree: 101 is of 3 November, 102 of 6 November, 103 of 2
        // November. A popup that took the first of the id-ordered list would show 103 instead of
        // 102.
        const QDateTime base(QDate(2026, 11, 1), QTime(9, 0), Qt::UTC);
        auto& notices = serviceState().notices;
        notices.push_back({101, QStringLiteral("Planned maintenance"), QStringLiteral("Frankfurt restarts."), base.addDays(2)});
        notices.push_back({102, QStringLiteral("New locations"), QStringLiteral("Three new countries."), base.addDays(5)});
        notices.push_back({103, QStringLiteral("Price update"), QStringLiteral("Plans change in spring."), base.addDays(1)});
    }
    // Ends in the numeric id. noticePopupSeenKey() prefers a uuid, so a stock member with a uuid
    // would make these tests write and read the wrong entry.
    QString seenKey() const { return prefkeys::noticePopupSeenIdsFor(QString::number(member().id)); }
    State::Account& member() const { return *const_cast<NoticePopupTest*>(this)->serviceState().findByEmail(
                                         QStringLiteral("member@nimbara.test")); }
    bool waitForPopup() {
        return spinUntil([this] { return popup() != nullptr; });
    }
    QString text(NoticePopup* p, const char* name) const {
        auto* label = p->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
};

}  // namespace

TEST_F(NoticePopupTest, AfterSignInTheNewestUnseenNoticeShowsOnceForTheAccount) {
    auto& h = signedIn();
    ASSERT_EQ(h.unreadNoticeCount(), 3);
    addBell();
    ASSERT_TRUE(waitForPopup());
    NoticePopup* shown = popup();
    EXPECT_EQ(shown->objectName(), QStringLiteral("notice-popup-dialog"));
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("notice-popup-item-102")), nullptr);
    EXPECT_EQ(shown->findChild<QWidget*>(QStringLiteral("notice-popup-item-101")), nullptr);
    EXPECT_EQ(text(shown, "notice-popup-more-unread"), QStringLiteral("2 more unread in your inbox"));
    // All three ids are stored, not just the one shown, so 101 and 103 do not pop up one after
    // another at later checks.
    const QStringList stored = prefs->getStringList(seenKey()).value_or(QStringList());
    EXPECT_EQ(stored, (QStringList{QStringLiteral("103"), QStringLiteral("102"), QStringLiteral("101")}));
    // Only one popup, also when another check starts meanwhile.
    EXPECT_FALSE(test::await(showNoticePopupIfNeeded(page.get(), &h)));
    // The refused check must leave the claim of the first one standing; cleared here, it would let
    // another check open a second popup.
    EXPECT_TRUE(NoticePopupFlow::inFlight());

    shown->closeIcon()->click();
    EXPECT_EQ(popup(), nullptr);
    // The popup is gone at once, but the check that waits for it may give the flag back a little
    // later.
    spinUntil([] { return !NoticePopupFlow::inFlight(); }, 1'000);
    EXPECT_FALSE(NoticePopupFlow::inFlight());
    // Seen, not read.
    EXPECT_EQ(h.unreadNoticeCount(), 3);

    // The app opened again later: a new bell, nothing new to show.
    startProcess();
    auto& again = signedIn();
    addBell();
    // The count is still 3, so it is the stored ids that keep the popup away; the wait gives a
    // wrong one time to appear.
    settle(100);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(again.unreadNoticeCount(), 3);
}

TEST_F(NoticePopupTest, WithEveryUnreadNoticeSeenTheListIsReloadedOncePerCount) {
    auto& h = signedIn();
    NoticeSeenSet all(QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")});
    test::await(NoticePopupStore::save(seenKey(), all));
    const int loads = listRequests();
    // A failed reload is tried again at the next check; a good one only once per count.
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")),
               sim::ScriptedAnswer::envelope(500, QStringLiteral("failed"), std::nullopt, 500));
    // Trace at a count of 3: the first check meets the scripted 500 and remembers nothing, the
    // second reloads well and finds all three seen, the third knows 3 as done and sends nothing.
    EXPECT_FALSE(run(showNoticePopupIfNeeded(page.get(), &h)));
    EXPECT_EQ(listRequests(), loads + 1);
    EXPECT_FALSE(run(showNoticePopupIfNeeded(page.get(), &h)));
    EXPECT_EQ(listRequests(), loads + 2);
    EXPECT_FALSE(run(showNoticePopupIfNeeded(page.get(), &h)));
    EXPECT_EQ(listRequests(), loads + 2);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(NoticePopupFlow::inFlight());

    // A new notice: the count rises, the reload finds it and the popup shows it.
    serviceState().notices.push_back({104, QStringLiteral("Fourth"), QStringLiteral("Another notice."),
                                      QDateTime(QDate(2026, 10, 20), QTime(8, 0), Qt::UTC)});
    // Refreshes the number alone, so the held list still lacks 104. A count of 4 differs from the
    // remembered 3, which lets the next check reload.
    ASSERT_TRUE(run(h.refreshUnreadCount()));
    ASSERT_EQ(h.unreadNoticeCount(), 4);
    // Launched, not run: the check ends with the popup, and the click that closes it comes further
    // down.
    auto check = launch(showNoticePopupIfNeeded(page.get(), &h));
    ASSERT_TRUE(waitForPopup());
    EXPECT_EQ(listRequests(), loads + 3);
    EXPECT_NE(popup()->findChild<QWidget*>(QStringLiteral("notice-popup-item-104")), nullptr);
    // Four are unread, yet there is no such line: it counts further unseen notices, and 101 to 103
    // are in the seen set.
    EXPECT_EQ(popup()->findChild<QWidget*>(QStringLiteral("notice-popup-more-unread")), nullptr);
    popup()->closeButton()->click();
    spinUntil([&] { return check->done; }, 1'000);
    ASSERT_TRUE(check->done);
    EXPECT_TRUE(*check->result);
}

TEST_F(NoticePopupTest, ViewAllClosesThePopupFirstAndThenOpensTheNotices) {
    auto& h = signedIn();
    addBell();
    ASSERT_TRUE(waitForPopup());
    // Starts as true so that a push that never comes fails the check below too.
    bool openWhenPushed = true;
    navigator.onPush = [&] { openWhenPushed = popup() != nullptr; };
    haptics->played.clear();
    popup()->viewAllButton()->click();
    settle(30);
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("push /notices")});
    EXPECT_FALSE(openWhenPushed);
    EXPECT_EQ(haptics->played.size(), 1u);
    EXPECT_EQ(h.unreadNoticeCount(), 3);
}

// The page the check started from goes while the notice list is reloaded (a held
// answer), and the window goes while the popup waits to be closed: the check ends
// quietly each time and the next one can run.
TEST_F(NoticePopupTest, LeavingWhileThePopupCheckWaitsEndsItQuietly) {
    auto& h = signedIn();
    // With the three old ids seen and 104 not yet in the held list, the check has nothing to show
    // and must reload, which is where the hold catches it.
    NoticeSeenSet all(QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")});
    test::await(NoticePopupStore::save(seenKey(), all));
    serviceState().notices.push_back({104, QStringLiteral("Fourth"), QStringLiteral("Another notice."),
                                      QDateTime(QDate(2026, 10, 20), QTime(8, 0), Qt::UTC)});
    ASSERT_TRUE(run(h.refreshUnreadCount()));

    // A child of its own, so that deleting it leaves the page standing for the second half.
    auto* view = new QWidget(page.get());
    page->show();
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")));
    auto reloading = launch(showNoticePopupIfNeeded(view, &h));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    delete view;
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return reloading->done; }));
    EXPECT_FALSE(*reloading->result);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(NoticePopupFlow::inFlight());

    auto open = launch(showNoticePopupIfNeeded(page.get(), &h));
    ASSERT_TRUE(waitForPopup());
    page.reset();
    ASSERT_TRUE(spinUntil([&] { return open->done; }, 1'000));
    EXPECT_TRUE(*open->result);
    EXPECT_FALSE(NoticePopupFlow::inFlight());
}

TEST_F(NoticePopupTest, TheTimeOfDayIsOnA24HourClockWhenTheSystemAsksForIt) {
    auto systemLocale = std::make_shared<FakeSystemLocale>();
    registerPlugin<SystemLocale>(systemLocale);
    AppLocalizations::provide(page.get(), localizationsForLocale(LocaleId(u"en")));  // 12-hour by itself
    Notice notice;
    notice.id = QStringLiteral("7");
    notice.title = QStringLiteral("Evening maintenance");
    // Built as local time and then turned to UTC, so the popup's local time is 21:05 in whatever
    // zone the test runs.
    notice.createdAt = QDateTime(QDate(2026, 11, 6), QTime(21, 5), Qt::LocalTime).toUTC();
    page->show();
    for (const bool clock24 : {false, true}) {
        SCOPED_TRACE(clock24);
        systemLocale->twentyFourHour = clock24;
        NoticePopup* shown = NoticePopup::present(page.get(), {notice}, 0, {});
        const QString when = text(shown, "notice-popup-item-time");
        EXPECT_EQ(when.contains(QStringLiteral("21:05")), clock24) << when.toStdString();
        EXPECT_EQ(when.contains(QStringLiteral("PM")), !clock24) << when.toStdString();
        shown->dismiss();
        settle(30);
    }
}

TEST_F(NoticePopupTest, ASignedOutHolderOrAZeroCountShowsNothing) {
    auto& h = makeHolders();
    ProviderScope::attach(page.get(), &h);
    EXPECT_FALSE(run(showNoticePopupIfNeeded(page.get(), &h)));
    EXPECT_FALSE(run(showNoticePopupIfNeeded(page.get(), nullptr)));
    EXPECT_FALSE(run(showNoticePopupIfNeeded(nullptr, &h)));
    // Nothing is sent: a signed-out holder, no holder and no page each end the check before any
    // request.
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(NoticePopupTest, TheSeenKeyFollowsTheAccount) {
    auto& h = makeHolders();
    const QString base = QStringLiteral("torvane.nimbara.v1.notice_popup_seen_ids");
    struct Case {
        const char* name;
        const char* user;  // nullptr: nobody signed in
        QString key;
    };
    // The uuid goes before the id, and an id may be a number or a string. Without either the key
    // stays the bare base, the same as with nobody signed in.
    const Case cases[] = {
        {"id 7, no uuid", R"({"id": 7})", base + QStringLiteral(".7")},
        {"uuid first", R"({"id": 7, "uuid": "ab-12"})", base + QStringLiteral(".ab-12")},
        {"empty uuid counts as none", R"({"id": "9", "uuid": ""})", base + QStringLiteral(".9")},
        {"neither", R"({"email": "a@b.c"})", base},
        {"nobody", nullptr, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->setToken(QStringLiteral("t"));
        service->setUser(c.user ? std::optional<Json>(Json::parse(c.user)) : std::nullopt);
        EXPECT_EQ(noticePopupSeenKey(&h), c.key);
    }
    EXPECT_EQ(noticePopupSeenKey(nullptr), base);
}

TEST_F(NoticePopupTest, TheStoreKeepsTheLast200AndFallsBackToMemory) {
    const QString key = QStringLiteral("torvane.nimbara.v1.notice_popup_seen_ids.5");
    QStringList ids;
    for (int i = 1; i <= 205; ++i) ids << QString::number(i);
    ASSERT_TRUE(test::await(prefs->setStringList(key, ids)));
    NoticeSeenSet seen = NoticePopupStore::load(key);
    // Loading cuts nothing; the limit is applied on saving.
    EXPECT_EQ(seen.size(), 205);
    // Saving drops the oldest 205 - 200 = 5 ids, 1 to 5, so 6 comes first. Had this call moved 5
    // to the end, the dropped ones would be 1, 2, 3, 4 and 6, with 7 in front and 5 at the back.
    seen.add(QStringLiteral("5"));  // already held: keeps its place
    test::await(NoticePopupStore::save(key, seen));
    const QStringList kept = prefs->getStringList(key).value_or(QStringList());
    ASSERT_EQ(kept.size(), 200);
    EXPECT_EQ(kept.front(), QStringLiteral("6"));
    EXPECT_EQ(kept.back(), QStringLiteral("205"));
    EXPECT_FALSE(NoticePopupStore::hasFallback(key));

    // A value of another kind cannot be read: the in-memory set stands in.
    ASSERT_TRUE(test::await(prefs->setString(QStringLiteral("odd"), QStringLiteral("not a list"))));
    EXPECT_EQ(NoticePopupStore::load(QStringLiteral("odd")).size(), 0);

    // A store that cannot be written: the set lives on in memory for the process.
    QFile blocker(home.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences::resetForTesting(home.filePath(QStringLiteral("blocked/config")));
    Preferences* unwritable = test::await(Preferences::open());
    NoticeSeenSet one(QStringList{QStringLiteral("x")});
    test::await(NoticePopupStore::save(QStringLiteral("k"), one));
    EXPECT_TRUE(NoticePopupStore::hasFallback(QStringLiteral("k")));
    EXPECT_EQ(NoticePopupStore::load(QStringLiteral("k")).ids(), QStringList{QStringLiteral("x")});
    (void)unwritable;

    // No store at all: load and save go to memory.
    Preferences::resetForTesting(QString());
    NoticeSeenSet two(QStringList{QStringLiteral("y"), QStringLiteral("z")});
    test::await(NoticePopupStore::save(QStringLiteral("m"), two));
    EXPECT_EQ(NoticePopupStore::load(QStringLiteral("m")).ids(), (QStringList{QStringLiteral("y"), QStringLiteral("z")}));
}

// The card's shadow is painted by the overlay around the card, deeper below it (it
// falls 10 px down), wherever the window's size puts the card.
TEST(NoticePopupShadow, LiesAroundTheCardWhereverTheWindowPutsIt) {
    QWidget window;
    window.resize(800, 600);
    // A white, self-filled ground makes a darkening measurable and covers the whole image, whose
    // pixels start undefined.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    Notice notice;
    notice.id = QStringLiteral("1");
    notice.title = QStringLiteral("Planned maintenance");
    notice.content = QStringLiteral("Frankfurt restarts.");
    NoticePopup* popup = NoticePopup::present(&window, {notice}, 0, {});
    ASSERT_NE(popup, nullptr);
    // The second size is narrower and taller and comes while the popup is open, so the shadow has
    // to follow the card to its new place.
    for (const QSize size : {QSize(800, 600), QSize(640, 720)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
        window.render(&frame);
        const QRect card = popup->card()->geometry();
        // The corner shows the barrier without shadow, the value the others are measured by.
        const int barrier = qGray(frame.pixel(4, 4));
        const int below = qGray(frame.pixel(card.center().x(), card.bottom() + 12));
        const int above = qGray(frame.pixel(card.center().x(), card.top() - 6));
        // Kept on the last row when the card ends less than 60 px above the bottom, since a pixel
        // outside the image cannot be read.
        const int farBelow = qGray(frame.pixel(card.center().x(), std::min(card.bottom() + 60, size.height() - 1)));
        SCOPED_TRACE(QStringLiteral("%1x%2: barrier %3, below %4, above %5, far below %6").arg(size.width()).arg(size.height())
                         .arg(barrier).arg(below).arg(above).arg(farBelow).toStdString());
        // A margin of 8 grey levels keeps a rounding difference from passing for a shadow.
        EXPECT_LT(below, barrier - 8);
        EXPECT_LT(below, above);
        EXPECT_LE(above, barrier);
        EXPECT_EQ(farBelow, barrier);
    }
}
