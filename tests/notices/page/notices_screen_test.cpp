// The notices page and the composer against the simulator.
#include "notices/pages_fixture.h"
#include "shell/ui/views/scroll_step_work.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/common/limited_text_field.h"
#include "app/notices/page/compose_notice_dialog.h"
#include "app/notices/page/notices_screen.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"
#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace nimbara::test {
namespace {

// Puts the notices page into a window, acts on it as a user would and checks three sides: the
// widgets shown, the requests the simulator counted, and the list and unread count in the account
// holder. The page sends through the holder, whose change then rebuilds the cards, so helpers
// settle the work before they return and tests look widgets up again by name. Holding or scripting
// an answer has to come after the sign-in's own load and before the action it is meant for. The
// composer opens from its button and sits in the top modal sheet.
const QString kNoticesPath = sim::Simulator::api(QStringLiteral("/notices"));
const QString kPublishPath = sim::Simulator::api(QStringLiteral("/admin/notices"));

class NoticesScreenTest : public PagesFixture {
protected:
    // With signIn false the test is expected to have signed in by itself, so that it can script or
    // hold the page's own first load without touching the sign-in's.
    void open(bool signIn = true) {
        if (signIn) {
            ASSERT_TRUE(signInMember());
        }
        page->resize(834, 1194);
        screen = new NoticesScreen(page.get());
        // As the router places it: the whole window (a lazy list asks for little room).
        screen->resize(page->size());
        page->show();
        settleWork();
    }
    // The newest of a name (a rebuilt view may linger until deleted).
    template <typename T = QWidget>
    T* view(const QString& name) const {
        // Later-added siblings come later in the result, so the walk goes from the back. A widget
        // that exists but is hidden counts as absent: a null result means not visible, not
        // deleted.
        const auto all = page->findChildren<T*>(name);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisibleTo(page.get())) return *it;
        return nullptr;
    }
    QWidget* card(const char* id) const { return view(QStringLiteral("notice-card-") + QString::fromLatin1(id)); }
    void tap(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
        // The request and the rebuild are over on return; the tapped widget may be deleted by
        // then.
        settleWork();
    }
    void addNotice(const QString& title, const QString& content) {
        State& state = serviceState();
        state.notices.push_back(State::NoticeEntry{state.takeId(), title, content, State::now()});
    }
    void makeAdmin() {
        // The role changes at the service first and refreshSession() brings it to the holder, so
        // both sides agree and a publish is accepted.
        serviceState().findByEmail(kMemberEmail)->role = QStringLiteral("admin");
        ASSERT_TRUE(run(holder->refreshSession()));
        ASSERT_TRUE(holder->isAdmin());
        settleWork();
    }
    ComposeNoticeDialog* composer() {
        ModalSheet* sheet = ModalSheet::top(page.get());
        return sheet ? sheet->findChild<ComposeNoticeDialog*>() : nullptr;
    }
    ComposeNoticeDialog* openComposer() {
        QToolButton* button = view<QToolButton>(QStringLiteral("notice-compose-button"));
        // EXPECT and an explicit return, since the ASSERT macros can be used only in functions
        // that return void.
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        button->click();
        time.clock.advance(400);
        settleWork();
        return composer();
    }

    NoticesScreen* screen = nullptr;
};

TEST_F(NoticesScreenTest, CardsInTheServicesOrderMarkedReadOneByOneOrAll) {
    addNotice(QStringLiteral("<b>Bold</b> &amp; title"), QStringLiteral("Content with <a href=\"x\">a link</a>"));
    open();
    ASSERT_EQ(holder->notices().size(), 3u);
    const QString newest = holder->notices().front().id;
    // Newest first, as the service sends them; all unread.
    for (const Notice& n : holder->notices()) {
        ASSERT_TRUE(card(n.id.toLatin1().constData())) << n.id.toStdString();
        EXPECT_TRUE(view(QStringLiteral("notice-unread-") + n.id));
    }
    // Service text as written.
    QWidget* first = card(newest.toLatin1().constData());
    EXPECT_EQ(first->findChild<TextLabel*>(QStringLiteral("notice-card-title"))->plainText(),
              QStringLiteral("<b>Bold</b> &amp; title"));
    EXPECT_EQ(first->findChild<TextLabel*>(QStringLiteral("notice-card-content"))->plainText(),
              QStringLiteral("Content with <a href=\"x\">a link</a>"));
    EXPECT_TRUE(first->findChild<TextLabel*>(QStringLiteral("notice-card-time"))->plainText().contains(QStringLiteral(" · ")));
    // Not an administrator: no composer.
    EXPECT_FALSE(view(QStringLiteral("notice-compose-button")));
    ASSERT_TRUE(view(QStringLiteral("notice-mark-all-read")));

    // An unread card's tap sends one mark and turns it read; a read card's tap sends nothing.
    const QString readPath = kNoticesPath + u'/' + newest + QStringLiteral("/read");
    tap(card(newest.toLatin1().constData()));
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), readPath), 1);
    EXPECT_FALSE(view(QStringLiteral("notice-unread-") + newest));
    EXPECT_EQ(holder->unreadNoticeCount(), 2);
    // Looked up again, because the mark may have rebuilt the card.
    tap(card(newest.toLatin1().constData()));
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), readPath), 1);
    EXPECT_FALSE(haptics->played.empty());

    // All read: the button goes with the count.
    view<QToolButton>(QStringLiteral("notice-mark-all-read"))->click();
    settleWork();
    EXPECT_EQ(holder->unreadNoticeCount(), 0);
    EXPECT_FALSE(view(QStringLiteral("notice-mark-all-read")));
    for (const Notice& n : holder->notices()) EXPECT_FALSE(view(QStringLiteral("notice-unread-") + n.id));
}

TEST_F(NoticesScreenTest, LoadingEmptyAndAFailedPull) {
    serviceState().notices.clear();
    ASSERT_TRUE(signInMember());
    settleWork();
    // Set after the sign-in's load has settled; earlier, the hold would catch that load and not
    // the page's.
    sim.hold(QStringLiteral("GET"), kNoticesPath);
    open(false);
    // The first load runs and nothing is held yet: the spinner.
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    drainEvents();
    EXPECT_TRUE(view<LoadingSpinner>(QStringLiteral("notice-loading")));
    sim.release();
    settleWork();
    EXPECT_FALSE(view(QStringLiteral("notice-loading")));
    EXPECT_TRUE(view(QStringLiteral("notice-empty-state")));

    // The first load after opening fails silently; a pulled refresh says so.
    addNotice(QStringLiteral("Kept title"), QStringLiteral("Kept content"));
    run(screen->refresh(true));
    settleWork();
    ASSERT_EQ(holder->notices().size(), 1u);
    sim.script(QStringLiteral("GET"), kNoticesPath, sim::ScriptedAnswer::envelope(503, QStringLiteral("Down"), std::nullopt, 503));
    run(screen->refresh(true));
    settleWork();
    EXPECT_EQ(shown(), t->noticesRefreshFailed());
    // The failed pull leaves the list of the last good one in place.
    EXPECT_EQ(holder->notices().size(), 1u);
    EXPECT_TRUE(card(holder->notices().front().id.toLatin1().constData()));
}

TEST_F(NoticesScreenTest, ALongListBuildsAndMovesOnlyTheCardsWithinReach) {
    for (int i = 0; i < 2000; ++i) addNotice(QStringLiteral("Notice %1").arg(i), QStringLiteral("Content of notice %1").arg(i));
    open();
    LazyScrollList* list = screen->list();
    ASSERT_TRUE(list);
    // One item besides the cards; compared with what the holder holds, not with the 2000 added.
    ASSERT_EQ(list->itemCount(), 1 + int(holder->notices().size()));
    QScrollBar* bar = list->verticalScrollBar();
    // Cards are at least 60 px tall.
    const int bound = 4 * rowsInView(*list, 60);
    EXPECT_LE(list->builtCount(), bound);
    expectBoundedScrolling(*list, bound);

    // Marking one read rebuilds what is built, where it was.
    bar->setValue(bar->maximum() / 2);
    drainEvents();
    // Read back after the events, since cards built at the new place may have other heights than
    // assumed and move the bar.
    const int scrolled = bar->value();
    // childAt() gives the innermost widget, which can be a label, so the loop climbs to the card
    // around it; it ends at null if the point lies between cards.
    QWidget* inView = list->childAt(list->viewport()->mapTo(list, QPoint(100, 200)));
    while (inView && !inView->objectName().startsWith(QStringLiteral("notice-card-"))) inView = inView->parentWidget();
    ASSERT_TRUE(inView);
    // Taken before the tap, which may delete the card: "notice-card-1500" gives "1500".
    const QString id = inView->objectName().mid(QStringLiteral("notice-card-").size());
    tap(inView);
    EXPECT_FALSE(view(QStringLiteral("notice-unread-") + id));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_LE(list->builtCount(), bound);
}

TEST_F(NoticesScreenTest, OpeningWithAFailingServiceShowsWhatIsHeldAndNoError) {
    ASSERT_TRUE(signInMember());
    settleWork();
    ASSERT_EQ(holder->notices().size(), 2u);
    // Set after the sign-in, so the page's load meets the 500 while the sign-in's two notices are
    // held.
    sim.script(QStringLiteral("GET"), kNoticesPath, sim::ScriptedAnswer::envelope(500, QStringLiteral("Down"), std::nullopt, 500));
    open(false);
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), kNoticesPath), 2);  // the sign-in's and the page's
    EXPECT_NE(shown(), t->noticesRefreshFailed());
    EXPECT_TRUE(card("11"));
    EXPECT_TRUE(card("12"));
}

TEST_F(NoticesScreenTest, WithoutAnAccountHolderServiceUnavailable) {
    auto bare = std::make_unique<QWidget>();
    auto* lone = new NoticesScreen(bare.get());
    bare->show();
    drainEvents();
    auto* text = lone->findChild<TextLabel*>(QStringLiteral("notice-unavailable"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->plainText(), t->serviceUnavailable());
}

TEST_F(NoticesScreenTest, TheComposerChecksSendsTrimmedAndCloses) {
    serviceState().notices.clear();
    open();
    makeAdmin();
    // An administrator has the composer even with no notices.
    ASSERT_TRUE(view(QStringLiteral("notice-empty-state")));
    ComposeNoticeDialog* dialog = openComposer();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleField()->text(), QString());

    struct Case {
        QString title;
        QString message;
        bool titleFails;
        bool messageFails;
    };
    // Lengths count after trimming, at least 5 for the title and 10 for the message. "  abcd  " is
    // 4 and "  012345678  " is 9, both one short, while "Title" and "0123456789" just reach the
    // limit. The last title is 2 + 2 = 4 units; with one more letter, as sent below, it is 5 and
    // passes.
    const Case refused[] = {
        {QStringLiteral("  abcd  "), QStringLiteral("0123456789"), true, false},
        {QStringLiteral("Title"), QStringLiteral("  012345678  "), false, true},
        {QStringLiteral("    "), QStringLiteral("   "), true, true},
        // Code units: one character outside the BMP is two.
        {QStringLiteral("\U0001F4E2ab"), QStringLiteral("0123456789"), true, false},
    };
    // One dialog serves all rounds, so a round also shows that an earlier error goes: the title
    // fails in the first and must have no error in the second.
    for (const Case& c : refused) {
        dialog->titleField()->setText(c.title);
        dialog->messageField()->setText(c.message);
        dialog->sendAction()->click();
        settleWork();
        EXPECT_EQ(dialog->titleField()->error().isEmpty(), !c.titleFails) << c.title.toStdString();
        EXPECT_EQ(dialog->messageField()->error().isEmpty(), !c.messageFails) << c.message.toStdString();
        if (c.titleFails) {
            EXPECT_EQ(dialog->titleField()->error(), t->noticeLengthError());
        }
    }
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kPublishPath), 0);
    // The fields keep at most their limits.
    dialog->titleField()->setText(QString(140, u't'));
    // 140 units are cut to 100 on setting, so a title over the limit cannot be held, let alone
    // sent.
    EXPECT_EQ(dialog->titleField()->text().size(), 100);

    dialog->titleField()->setText(QStringLiteral("  \U0001F4E2abc  "));
    dialog->messageField()->setText(QStringLiteral("  Maintenance tonight.  "));
    dialog->sendAction()->click();
    settleWork();
    // The answer has to arrive first; the sheet then closes on the manual clock.
    time.clock.advance(400);
    settleWork();
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kPublishPath), 1);
    const auto sent = sim.lastRequest(QStringLiteral("POST"), kPublishPath);
    ASSERT_TRUE(sent);
    // Compared as JSON, so the order of members and the escaping of the emoji do not matter.
    EXPECT_EQ(Json::parse(sent->body.toStdString()), Json::parse(R"({"title":"📢abc","content":"Maintenance tonight."})"));
    EXPECT_EQ(shown(), t->noticeSentToAllUsers());
    EXPECT_FALSE(composer());
    // Reloaded: the new notice is a card.
    ASSERT_EQ(holder->notices().size(), 1u);
    EXPECT_TRUE(card(holder->notices().front().id.toLatin1().constData()));

    // Cancel sends nothing and says nothing.
    dialog = openComposer();
    ASSERT_TRUE(dialog);
    dialog->titleField()->setText(QStringLiteral("Another title"));
    dialog->cancelAction()->click();
    time.clock.advance(400);
    settleWork();
    EXPECT_FALSE(composer());
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kPublishPath), 1);
}

// The service refuses (403: not an administrator there): the composer stays with what
// was typed. One send at a time.
TEST_F(NoticesScreenTest, ARefusedNoticeKeepsTheComposerAndOneIsOutAtATime) {
    open();
    // Held for an administrator here, refused by the service.
    Json user = *service->user();
    // Changes the client's copy of the user alone, unlike makeAdmin(): the button appears, while
    // the service still sees an ordinary member and answers 403.
    user["role"] = "admin";
    service->setUser(user);
    settleWork();
    ComposeNoticeDialog* dialog = openComposer();
    ASSERT_TRUE(dialog);
    dialog->titleField()->setText(QStringLiteral("Planned work"));
    dialog->messageField()->setText(QStringLiteral("Nodes restart at noon."));
    dialog->sendAction()->click();
    settleWork();
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kPublishPath), 1);
    EXPECT_EQ(shown(), t->noticeSendFailed());
    ASSERT_EQ(composer(), dialog);
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("Planned work"));
    EXPECT_EQ(dialog->messageField()->text(), QStringLiteral("Nodes restart at noon."));
    EXPECT_FALSE(dialog->isSending());

    // While one is out, the send action sends no other.
    sim.hold(QStringLiteral("POST"), kPublishPath);
    dialog->sendAction()->click();
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    EXPECT_TRUE(dialog->isSending());
    EXPECT_FALSE(dialog->sendAction()->isEnabled());
    // Called directly because a click on the disabled action does nothing and would not reach this
    // guard. The two hits are the refused send and the held one; this call returns without waiting
    // for the hold.
    run(dialog->submit());
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kPublishPath), 2);
    sim.release();
    settleWork();
    EXPECT_EQ(shown(), t->noticeSendFailed());
    EXPECT_FALSE(dialog->isSending());
}

// The page goes while each of its requests waits: the answer still reaches the account
// holder, and nothing is said over a page that is gone.
TEST_F(NoticesScreenTest, LeavingThePageWhileARequestWaits) {
    addNotice(QStringLiteral("First notice"), QStringLiteral("Something to read"));
    addNotice(QStringLiteral("Second notice"), QStringLiteral("Something else to read"));
    open();
    makeAdmin();
    const size_t before = holder->notices().size();
    ASSERT_GE(before, 2u);
    const QString newest = holder->notices().front().id;
    struct Case {
        const char* name;
        QString method;
        QString path;
        std::function<void()> start;
    };
    // The order counts. "one read" goes before "all read", as a read card's tap sends nothing, and
    // "publish" goes last, so that its notice is the one left unread. The actions read screen when
    // called, so they act on the page built for their round.
    const Case cases[] = {
        {"pull", QStringLiteral("GET"), kNoticesPath, [this] { screen->refresh(true); }},
        {"one read", QStringLiteral("POST"), kNoticesPath + u'/' + newest + QStringLiteral("/read"),
         [this, newest] { screen->tapNotice(newest); }},
        {"all read", QStringLiteral("POST"), kNoticesPath + QStringLiteral("/read-all"), [this] { screen->markAllRead(); }},
        {"publish", QStringLiteral("POST"), kPublishPath,
         [this] {
             ComposeNoticeDialog* dialog = openComposer();
             ASSERT_TRUE(dialog);
             dialog->titleField()->setText(QStringLiteral("Planned work"));
             dialog->messageField()->setText(QStringLiteral("Nodes restart at noon."));
             dialog->sendAction()->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!screen) {
            screen = new NoticesScreen(page.get());
            // The parent is visible already, and Qt does not show a child added later by itself.
            screen->show();
            settleWork();
        }
        const int sent = sim.hits(c.method, c.path);
        // Held before the action starts, or the answer could arrive while the page is still there.
        sim.hold(c.method, c.path);
        c.start();
        leaveWhileItWaits(screen);
        EXPECT_EQ(sim.hits(c.method, c.path), sent + 1);
    }
    // The holder took the answers: read, and the published notice loaded.
    EXPECT_EQ(holder->unreadNoticeCount(), 1);  // the new notice
    // The publish answer arrived with the page gone, and the holder still reloaded its list.
    EXPECT_EQ(holder->notices().size(), before + 1);
}

}  // namespace
}  // namespace nimbara::test
