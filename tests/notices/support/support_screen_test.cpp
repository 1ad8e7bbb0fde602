// The support page against the simulator: the ticket list, the form, a conversation
// with its refresh, replies, and the marker of staff replies not yet seen.
#include "notices/pages_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "app/notices/common/limited_text_field.h"
#include "app/notices/common/line_clamp_label.h"
#include "app/notices/support/message_bubble.h"
#include "app/notices/support/support_screen.h"
#include "app/notices/support/support_tab_bar.h"
#include "app/notices/support/ticket_card.h"
#include "app/notices/support/ticket_readings.h"
#include "app/notices/support/ticket_status_chip.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/surface_card.h"
#include "app/shell/ui/views/text_label.h"
#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace nimbara::test {
namespace {

const QString kTicketPath = sim::Simulator::api(QStringLiteral("/ticket"));

class SupportScreenTest : public PagesFixture {
protected:
    void TearDown() override {
        screen = nullptr;
        PagesFixture::TearDown();
    }

    State::Account& member() { return *serviceState().findByEmail(kMemberEmail); }
    State::Ticket& addTicket(const QString& subject, const QString& status = QStringLiteral("open"),
                             const QString& content = QStringLiteral("Opening words"), qint64 daysAgo = 0) {
        State& state = serviceState();
        State::Ticket ticket;
        ticket.id = state.takeId();
        ticket.accountId = member().id;
        ticket.subject = subject;
        ticket.content = content;
        ticket.status = status;
        ticket.createdAt = ticket.updatedAt = time.clock.nowUtc().addDays(-daysAgo);
        state.tickets.insert(state.tickets.begin(), ticket);
        return state.tickets.front();
    }
    State::Ticket* ticketNamed(qint64 id) {
        for (State::Ticket& t : serviceState().tickets)
            if (t.id == id) return &t;
        return nullptr;
    }
    // A staff reply written by the service's clock, `secondsAfter` the ticket opened.
    void staffReply(qint64 id, const QString& text, qint64 secondsAfter) {
        State::Ticket* t = ticketNamed(id);
        t->responses.push_back(State::Message{QStringLiteral("admin"), t->createdAt.addSecs(secondsAfter), text});
        t->status = QStringLiteral("admin_responded");
    }

    void open() {
        ASSERT_TRUE(signInMember());
        page->resize(834, 1194);
        screen = new SupportScreen(page.get());
        page->show();
        settleWork();
    }
    QList<TicketCard*> cards() const {
        QList<TicketCard*> found;
        for (int i = 0; i < screen->ticketList()->builtCount(); ++i)
            if (auto* card = qobject_cast<TicketCard*>(screen->ticketList()->itemWidget(i))) found << card;
        return found;
    }
    // The card of the list as built now (cards of an earlier build may linger until deleted).
    TicketCard* cardOf(qint64 id) const {
        for (TicketCard* card : cards())
            if (card->objectName() == QStringLiteral("support-ticket-card-") + QString::number(id)) return card;
        return nullptr;
    }
    QStringList shownMessages() const {
        QStringList texts;
        for (const Json& m : screen->messages()) texts << QString::fromStdString(m.value("txt", std::string()));
        return texts;
    }
    // Opens the conversation of the shown ticket `id`.
    void openShown(qint64 id) {
        for (const Json& ticket : screen->tickets())
            if (ticket.value("id", qint64(0)) == id) screen->openTicket(ticket);
    }
    // A tap on the card of ticket `id`, as the user makes it.
    void tapCard(qint64 id) {
        TicketCard* card = cardOf(id);
        ASSERT_TRUE(card);
        auto* surface = card->findChild<SurfaceCard*>();
        ASSERT_TRUE(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->boxRect().center());
        settleWork();
    }
    void typeReply(const QString& text) { screen->replyField()->setText(text); }
    void pressReturnInReply() {
        QTest::keyClick(screen->replyField()->entry(), Qt::Key_Return);
    }
    int replies(qint64 id) const {
        return sim.hits(QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(id));
    }
    SupportScreen* screen = nullptr;
};

TEST_F(SupportScreenTest, TheListShowsEveryStatusTheMarkerAndTheDates) {
    addTicket(QStringLiteral("No status"), QString());
    addTicket(QStringLiteral("Odd"), QStringLiteral("escalated"));
    addTicket(QStringLiteral("Closed one"), QStringLiteral("CLOSED"), QStringLiteral("Done"), 10);
    addTicket(QStringLiteral("Pending"), QStringLiteral("user_responded"));
    const qint64 answered = addTicket(QStringLiteral("Answered"), QStringLiteral("open"),
                                      QStringLiteral("My words\n\n---\nDevice: Workstation (linux 6.1)"), 3).id;
    staffReply(answered, QStringLiteral("We are on it"), 60);
    addTicket(QStringLiteral("<b>Bold</b> &amp; more"));
    // A ticket map without "status" shows "UNKNOWN": the simulator always sends one.
    for (State::Ticket& t : serviceState().tickets) {
        if (t.subject == QStringLiteral("No status")) t.status = QString();
    }
    open();

    ASSERT_EQ(screen->tickets().size(), 6u);
    EXPECT_FALSE(screen->loadingTickets());
    const QList<TicketCard*> shown = cards();
    ASSERT_EQ(shown.size(), 6);
    struct Expect {
        const char* subject;
        QString label;
        bool unread;
    };
    const Expect expected[] = {
        {"<b>Bold</b> &amp; more", t->ticketStatusOpen(), false},
        {"Answered", t->ticketStatusResponded(), true},
        {"Pending", t->ticketStatusPending(), false},
        {"Closed one", t->ticketStatusClosed(), false},
        {"Odd", QStringLiteral("ESCALATED"), false},
        {"No status", QString(), false},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].subject);
        // Service text as written: markup and entities show literally.
        EXPECT_EQ(shown[i]->subject()->text(), QString::fromUtf8(expected[i].subject));
        auto* chip = shown[i]->findChild<TicketStatusChip*>();
        ASSERT_TRUE(chip);
        if (!expected[i].label.isEmpty()) {
            EXPECT_EQ(chip->look().label, expected[i].label);
        }
        EXPECT_EQ(shown[i]->isUnread(), expected[i].unread);
        EXPECT_EQ(bool(shown[i]->findChild<QWidget*>(QStringLiteral("support-ticket-unread-dot"))), expected[i].unread);
    }
    // The simulator's empty status reads as the text "": upper-cased, grey.
    EXPECT_EQ(shown[5]->findChild<TicketStatusChip*>()->look().color, QColor(0x9E, 0x9E, 0x9E));
    // The preview without the device footer; dates as "3d ago" and, from 8 days, the date.
    EXPECT_EQ(shown[1]->preview()->text(), QStringLiteral("My words"));
    EXPECT_EQ(shown[1]->findChild<TextLabel*>(QStringLiteral("support-ticket-date"))->plainText(), t->daysAgo(3));
    EXPECT_TRUE(shown[3]->findChild<TextLabel*>(QStringLiteral("support-ticket-date"))->plainText().contains(u'/'));
    // The cache holds what was shown.
    ASSERT_TRUE(settings->supportTickets());
    EXPECT_EQ(settings->supportTickets()->size(), 6u);
}

TEST_F(SupportScreenTest, AMapWithoutStatusShowsUnknownAndNoTicketsShowTheEmptyState) {
    open();
    EXPECT_EQ(screen->findChild<QStackedWidget*>(QStringLiteral("support-tickets"))->currentWidget()->objectName(),
              QStringLiteral("support-empty"));
    TicketStatusChip chip(ticketStatusOf(Json::parse(R"({"id":1})")), *t);
    EXPECT_EQ(chip.look().label, QStringLiteral("UNKNOWN"));
    // The empty state's button moves to the form.
    screen->findChild<QToolButton*>(QStringLiteral("support-empty-new"))->click();
    EXPECT_EQ(screen->currentTab(), SupportScreen::newTicketTab);
}

// Only an answer replaces the cards and the cache: a failed load keeps both.
TEST_F(SupportScreenTest, AFailedLoadKeepsTheCardsAndTheCache) {
    addTicket(QStringLiteral("Kept"));
    open();
    ASSERT_EQ(cards().size(), 1);
    const Json cached = *settings->supportTickets();
    for (const int code : {500, 429, 401}) {
        sim.script(QStringLiteral("GET"), kTicketPath,
                   sim::ScriptedAnswer::envelope(code, QStringLiteral("No"), std::nullopt, code));
        run(screen->loadTickets());
        settleWork();
        EXPECT_EQ(cards().size(), 1) << code;
        EXPECT_EQ(*settings->supportTickets(), cached) << code;
        EXPECT_FALSE(screen->loadingTickets());
    }
    // An answer with no tickets does replace them.
    serviceState().tickets.clear();
    run(screen->loadTickets());
    settleWork();
    EXPECT_TRUE(screen->tickets().empty());
    EXPECT_TRUE(settings->supportTickets()->empty());
}

TEST_F(SupportScreenTest, TheFormChecksTrimsAndSendsOnce) {
    open();
    screen->selectTab(SupportScreen::newTicketTab, false);
    struct Case {
        QString subject;
        QString message;
        QString refusal;
    };
    const Case refused[] = {
        {QStringLiteral("   "), QStringLiteral("Some words"), t->fillAllRequiredFields()},
        {QStringLiteral("Subject"), QStringLiteral(" \n\t "), t->fillAllRequiredFields()},
        {QStringLiteral("  abcd  "), QStringLiteral("Some words"), t->ticketSubjectTooShort(5)},
        // Four code units outside the Basic Multilingual Plane count as two characters each.
        {QStringLiteral("\U0001F600a"), QStringLiteral("Some words"), t->ticketSubjectTooShort(5)},
    };
    for (const Case& c : refused) {
        passTime(1'100);  // past the tap throttle
        screen->subjectField()->setText(c.subject);
        screen->messageField()->setText(c.message);
        run(screen->submitTicket());
        EXPECT_EQ(shown(), c.refusal) << c.subject.toStdString();
    }
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kTicketPath), 0);

    // Exactly five units after trimming is sent, trimmed; a second tap within 1 s sends nothing.
    passTime(1'100);
    screen->subjectField()->setText(QStringLiteral("  \U0001F600\U0001F600a  "));
    screen->messageField()->setText(QStringLiteral("  It does not connect.  "));
    run(screen->submitTicket());
    run(screen->submitTicket());
    settleWork();
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kTicketPath), 1);
    const auto sent = sim.lastRequest(QStringLiteral("POST"), kTicketPath);
    ASSERT_TRUE(sent);
    EXPECT_EQ(Json::parse(sent->body.toStdString()),
              Json::parse(R"({"subject":"😀😀a","content":"It does not connect."})"));
    EXPECT_EQ(shown(), t->ticketSubmitted());
    // The form empties, the new ticket is the first card, "My Tickets" is selected.
    EXPECT_TRUE(screen->subjectField()->text().isEmpty());
    EXPECT_TRUE(screen->messageField()->text().isEmpty());
    EXPECT_EQ(screen->currentTab(), SupportScreen::myTicketsTab);
    ASSERT_FALSE(screen->tickets().empty());
    EXPECT_EQ(screen->tickets()[0]["subject"], "😀😀a");
    EXPECT_EQ((*settings->supportTickets())[0]["subject"], "😀😀a");

    // The fields keep at most their limits, a character outside the BMP whole.
    QString many;
    for (int i = 0; i < 60; ++i) many += QStringLiteral("\U0001F600");
    screen->subjectField()->setText(many);
    EXPECT_EQ(screen->subjectField()->text().size(), 100);
    screen->subjectField()->setText(QString(99, u'a') + QStringLiteral("\U0001F600"));
    EXPECT_EQ(screen->subjectField()->text(), QString(99, u'a'));
    screen->messageField()->setText(QString(1'200, u'm'));
    EXPECT_EQ(screen->messageField()->text().size(), SupportScreen::kMessageMaxLength);
}

TEST_F(SupportScreenTest, AFailedTicketKeepsTheFormAndSaysWhy) {
    open();
    screen->selectTab(SupportScreen::newTicketTab, false);
    struct Case {
        int code;
        QString message;
        QString shownText;
    };
    const Case cases[] = {
        {429, QStringLiteral("One ticket per day, please try again tomorrow"), t->ticketDailyLimit()},
        {429, QStringLiteral("Please wait 7 minutes"), t->ticketWaitMinutes(7)},
        // Long, and holding "500": still the service's validation words.
        {400, QStringLiteral("HTTP 500: BadRequest: ") + QString(120, u'x') + QStringLiteral(" must be at least 10 characters"),
         QString(120, u'x') + QStringLiteral(" must be at least 10 characters")},
        {503, QStringLiteral("Service Unavailable"), t->somethingWentWrong()},
    };
    for (const Case& c : cases) {
        passTime(1'100);
        screen->subjectField()->setText(QStringLiteral("Subject"));
        screen->messageField()->setText(QStringLiteral("Message words"));
        sim.script(QStringLiteral("POST"), kTicketPath, sim::ScriptedAnswer::envelope(c.code, c.message, std::nullopt, c.code));
        run(screen->submitTicket());
        settleWork();
        EXPECT_EQ(shown(), c.shownText) << c.message.toStdString();
        EXPECT_EQ(screen->subjectField()->text(), QStringLiteral("Subject"));
        EXPECT_EQ(screen->messageField()->text(), QStringLiteral("Message words"));
        EXPECT_FALSE(screen->submitting());
    }
}

// While a ticket is out, neither the button nor a later tap sends another; a time-out
// says "Something went wrong" after exactly one request.
TEST_F(SupportScreenTest, ATicketInFlightIsNeverSentTwice) {
    open();
    screen->selectTab(SupportScreen::newTicketTab, false);
    screen->subjectField()->setText(QStringLiteral("Subject"));
    screen->messageField()->setText(QStringLiteral("Message words"));
    sim.script(QStringLiteral("POST"), kTicketPath, sim::ScriptedAnswer::never());
    auto first = launch(asBool(screen->submitTicket()));
    ASSERT_TRUE(spinUntil([&] { return sim.hits(QStringLiteral("POST"), kTicketPath) == 1; }));
    EXPECT_TRUE(screen->submitting());
    EXPECT_TRUE(screen->submitButton()->isBusy());
    // Past the throttle, still out: nothing more is sent.
    time.clock.advance(1'100);
    screen->submitButton()->click();
    run(screen->submitTicket());
    // Through the time limit (the spinners tick meanwhile).
    for (int i = 0; i < 60 && !first->done; ++i) {
        time.clock.advance(1'000);
        spinUntil([&] { return first->done; }, 20);
    }
    ASSERT_TRUE(first->done);
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), kTicketPath), 1);
    EXPECT_EQ(shown(), t->somethingWentWrong());
    EXPECT_FALSE(screen->submitting());
    EXPECT_EQ(screen->subjectField()->text(), QStringLiteral("Subject"));
}

TEST_F(SupportScreenTest, OpeningATicketShowsItsConversationAndMarksItSeen) {
    const qint64 id = addTicket(QStringLiteral("Slow"), QStringLiteral("open"),
                                QStringLiteral("Tokyo is slow\n\n---\nDevice: Workstation (linux 6.1)"), 1).id;
    staffReply(id, QStringLiteral("<i>Looking</i> &lt;now&gt;"), 120);
    open();
    ASSERT_TRUE(cardOf(id));
    EXPECT_TRUE(cardOf(id)->isUnread());
    EXPECT_TRUE(hasUnreadAdminReply(settings->supportTickets(), settings->ticketLastSeen()));

    screen->openTicket(screen->tickets()[0]);
    settleWork();
    EXPECT_EQ(screen->titleLabel()->plainText(), QStringLiteral("#") + QString::number(id));
    EXPECT_EQ(screen->subtitleLabel()->text(), QStringLiteral("Slow"));
    EXPECT_EQ(shownMessages(), (QStringList{QStringLiteral("Tokyo is slow"), QStringLiteral("<i>Looking</i> &lt;now&gt;")}));
    EXPECT_TRUE(screen->autoRefreshRunning());
    // Seen: by the staff reply's own time, and the marker is gone.
    const QString seen = settings->ticketLastSeen()[QString::number(id)];
    EXPECT_EQ(*readTicketTime(Json(seen.toStdString())), ticketNamed(id)->responses[0].time);
    EXPECT_FALSE(hasUnreadAdminReply(settings->supportTickets(), settings->ticketLastSeen()));
    // Bubbles: the user's and the staff's, the staff text as written.
    auto* staffBubble = screen->findChild<MessageBubble*>(QStringLiteral("support-message-staff"));
    ASSERT_TRUE(staffBubble);
    EXPECT_EQ(staffBubble->text()->plainText(), QStringLiteral("<i>Looking</i> &lt;now&gt;"));
    EXPECT_EQ(staffBubble->text()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(screen->findChild<MessageBubble*>(QStringLiteral("support-message-own")));

    screen->onBack();
    EXPECT_FALSE(screen->selectedTicket());
    EXPECT_FALSE(screen->autoRefreshRunning());
    EXPECT_FALSE(cardOf(id)->isUnread());
}

// Every 10 s the open ticket is fetched again: a new staff reply shows and is marked
// seen; an unchanged conversation is left alone; a list without the ticket changes
// nothing.
TEST_F(SupportScreenTest, TheTenSecondRefreshAndItsMergeRules) {
    const qint64 id = addTicket(QStringLiteral("Refresh me"), QStringLiteral("open"), QStringLiteral("Hi"), 1).id;
    open();
    screen->openTicket(screen->tickets()[0]);
    settleWork();
    ASSERT_EQ(screen->messages().size(), 1u);
    // Opened without a staff reply: no device time is stored.
    EXPECT_EQ(settings->ticketLastSeen()[QString::number(id)], QStringLiteral("1970-01-01T00:00:00.000Z"));

    const int before = sim.hits(QStringLiteral("GET"), kTicketPath);
    passTime(9'000);
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), kTicketPath), before);
    staffReply(id, QStringLiteral("Second reply"), 30);
    passTime(1'000);
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), kTicketPath), before + 1);
    EXPECT_EQ(shownMessages().back(), QStringLiteral("Second reply"));
    EXPECT_EQ(screen->selectedTicket()->value("status", std::string()), "admin_responded");
    // Seen right away: the list's card carries no marker.
    EXPECT_FALSE(hasUnreadAdminReply(settings->supportTickets(), settings->ticketLastSeen()));

    // Nothing new: the conversation stays the same object list.
    const Json shownBefore = screen->messages();
    passTime(10'000);
    EXPECT_EQ(screen->messages(), shownBefore);
    // A list without the open ticket changes nothing.
    sim.script(QStringLiteral("GET"), kTicketPath, sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"),
                                                                                 Json::parse(R"({"tickets":[]})")));
    passTime(10'000);
    EXPECT_EQ(screen->messages(), shownBefore);
    EXPECT_FALSE(screen->tickets().empty());
    // A failed refresh changes nothing either.
    sim.script(QStringLiteral("GET"), kTicketPath, sim::ScriptedAnswer::envelope(500, QStringLiteral("No"), std::nullopt, 500));
    passTime(10'000);
    EXPECT_EQ(screen->messages(), shownBefore);
    EXPECT_EQ(settings->supportTickets()->size(), 1u);

    // The refresh button spins while it works.
    auto refresh = launch(asBool(screen->refreshOpenTicket(true)));
    EXPECT_TRUE(screen->refreshing());
    settleWork();
    ASSERT_TRUE(refresh->done);
    EXPECT_FALSE(screen->refreshing());
}

// The service's clock is a day behind the device's here: a staff reply that comes
// after the ticket was opened is still new.
TEST_F(SupportScreenTest, ALaterReplyIsNewThoughTheDeviceClockIsAhead) {
    const qint64 id = addTicket(QStringLiteral("Behind"), QStringLiteral("open"), QStringLiteral("Hi"), 1).id;
    open();
    screen->openTicket(screen->tickets()[0]);
    settleWork();
    screen->onBack();
    staffReply(id, QStringLiteral("Answer"), 60);
    run(screen->loadTickets());
    settleWork();
    ASSERT_TRUE(cardOf(id));
    EXPECT_TRUE(cardOf(id)->isUnread());
    EXPECT_TRUE(hasUnreadAdminReply(settings->supportTickets(), settings->ticketLastSeen()));
}

TEST_F(SupportScreenTest, RepliesAppendClosedTicketsRefuseAndOneIsOutAtATime) {
    const qint64 id = addTicket(QStringLiteral("Talk")).id;
    open();
    screen->openTicket(screen->tickets()[0]);
    settleWork();

    typeReply(QStringLiteral("  More details  "));
    run(screen->sendReply());
    settleWork();
    EXPECT_EQ(replies(id), 1);
    EXPECT_EQ(shownMessages().back(), QStringLiteral("More details"));
    EXPECT_EQ(screen->messages().back()["from"], "user");
    EXPECT_TRUE(screen->replyField()->text().isEmpty());
    // The cached ticket holds the reply.
    const Json cached = parseTicketResponses((*settings->supportTickets())[0]);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0]["txt"], "More details");

    // The keyboard's send while a reply is out sends nothing more.
    sim.hold(QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(id));
    typeReply(QStringLiteral("Once"));
    pressReturnInReply();
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    EXPECT_TRUE(screen->sendingReply());
    pressReturnInReply();
    screen->sendButton()->click();
    settle(50);
    EXPECT_EQ(replies(id), 2);
    sim.release();
    settleWork();
    EXPECT_FALSE(screen->sendingReply());
    EXPECT_EQ(shownMessages().back(), QStringLiteral("Once"));

    // Refused by the service: its "closed" word, the field kept.
    ticketNamed(id)->status = QStringLiteral("closed");
    typeReply(QStringLiteral("Are you there?"));
    run(screen->sendReply());
    settleWork();
    EXPECT_EQ(shown(), t->ticketClosedOpenNew());
    EXPECT_EQ(screen->replyField()->text(), QStringLiteral("Are you there?"));
    EXPECT_EQ(replies(id), 3);

    // Known to be closed (any case): refused here, nothing sent.
    passTime(10'000);  // the refresh brings the status
    EXPECT_EQ(screen->selectedTicket()->value("status", std::string()), "closed");
    Json upper = *screen->selectedTicket();
    upper["status"] = "Closed";
    screen->openTicket(upper);
    run(screen->sendReply());
    EXPECT_EQ(shown(), t->ticketClosedOpenNew());
    EXPECT_EQ(replies(id), 3);
}

// Words typed while a reply is out stay in the field: only what went is taken from it.
// Back in the list, the ticket's card opens the conversation with the replies.
TEST_F(SupportScreenTest, AReplyTakesOnlyWhatWentAndItsCardOpensWithIt) {
    const qint64 id = addTicket(QStringLiteral("Talk")).id;
    open();
    tapCard(id);
    ASSERT_TRUE(screen->selectedTicket());
    struct Case {
        const char* name;
        QString sent;
        QString typedMeanwhile;  // the whole field when the answer comes
        QString left;
    };
    const Case cases[] = {
        {"nothing typed", QStringLiteral("First"), QStringLiteral("First"), QString()},
        {"typed on", QStringLiteral("Second "), QStringLiteral("Second and third"), QStringLiteral("and third")},
        {"a new draft", QStringLiteral("Third"), QStringLiteral("Fourth"), QStringLiteral("Fourth")},
    };
    QStringList sent{QStringLiteral("Opening words")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.hold(QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(id));
        typeReply(c.sent);
        auto reply = launch(asBool(screen->sendReply()));
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
        typeReply(c.typedMeanwhile);
        sim.release();
        settleWork();
        ASSERT_TRUE(reply->done);
        sent << c.sent.trimmed();
        EXPECT_EQ(shownMessages(), sent);
        EXPECT_EQ(screen->replyField()->text(), c.left);
    }

    screen->onBack();
    tapCard(id);
    ASSERT_TRUE(screen->selectedTicket());
    EXPECT_EQ(shownMessages(), sent);
}

TEST_F(SupportScreenTest, AReplyToATicketWithoutAWholeNumberIdSendsNothing) {
    addTicket(QStringLiteral("Odd id"));
    open();
    Json odd = screen->tickets()[0];
    odd["id"] = "12/../13";
    screen->openTicket(odd);
    typeReply(QStringLiteral("Hello"));
    const int before = sim.totalHits();
    run(screen->sendReply());
    settleWork();
    EXPECT_EQ(sim.totalHits() - before, 0);
    EXPECT_EQ(shown(), t->somethingWentWrong());
}

// An answer that arrives after sign-out is not put in the cache.
TEST_F(SupportScreenTest, AListThatArrivesAfterSignOutIsNotCached) {
    addTicket(QStringLiteral("Mine"));
    open();
    ASSERT_EQ(screen->tickets().size(), 1u);
    addTicket(QStringLiteral("Second"));
    sim.hold(QStringLiteral("GET"), kTicketPath);
    auto load = launch(asBool(screen->loadTickets()));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    run(holder->logout(true));
    sim.release();
    settleWork();
    ASSERT_TRUE(load->done);
    EXPECT_EQ(screen->tickets().size(), 1u);
    EXPECT_FALSE(settings->supportTickets());
}

// The router takes its own fade effect over a page and removes it once the page is in
// place: the page's own fade-in then ends without touching the effect it lost.
TEST_F(SupportScreenTest, TheFadeInOutlivesTheEffectTheRouterRemoves) {
    open();
    screen = new SupportScreen(page.get());
    screen->show();
    screen->setGraphicsEffect(nullptr);  // as the router's settling does
    passTime(1'000);
    EXPECT_FALSE(screen->graphicsEffect());
}

// A reply out while the user goes back and opens another conversation: it joins its
// own ticket, not the conversation shown, and leaves that one's field alone.
TEST_F(SupportScreenTest, AReplyThatEndsInAnotherConversationStaysWithItsTicket) {
    const qint64 second = addTicket(QStringLiteral("Second")).id;
    const qint64 first = addTicket(QStringLiteral("First")).id;
    open();
    ASSERT_EQ(screen->tickets().size(), 2u);
    screen->openTicket(screen->tickets()[0]);
    settleWork();
    sim.hold(QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(first));
    typeReply(QStringLiteral("For the first"));
    auto reply = launch(asBool(screen->sendReply()));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    screen->onBack();
    screen->openTicket(screen->tickets()[1]);
    ASSERT_EQ(screen->selectedTicket()->value("id", qint64(0)), second);
    typeReply(QStringLiteral("Draft for the second"));
    sim.release();
    settleWork();
    ASSERT_TRUE(reply->done);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("Opening words")});
    EXPECT_EQ(screen->replyField()->text(), QStringLiteral("Draft for the second"));
    const Json cached = parseTicketResponses((*settings->supportTickets())[0]);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0]["txt"], "For the first");
    EXPECT_TRUE(parseTicketResponses((*settings->supportTickets())[1]).empty());
}

// The page goes while each of its requests waits: the answer changes nothing the user
// sees and touches no part of the page.
TEST_F(SupportScreenTest, LeavingThePageWhileARequestWaits) {
    const qint64 id = addTicket(QStringLiteral("Kept")).id;
    struct Case {
        const char* name;
        QString method;
        QString path;
        std::function<void(SupportScreen*)> start;
    };
    const Case cases[] = {
        {"ticket list", QStringLiteral("GET"), kTicketPath, [](SupportScreen* s) { s->loadTickets(); }},
        {"new ticket", QStringLiteral("POST"), kTicketPath,
         [](SupportScreen* s) {
             s->subjectField()->setText(QStringLiteral("Subject"));
             s->messageField()->setText(QStringLiteral("Message words"));
             s->submitTicket();
         }},
        {"reply", QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(id),
         [this, id](SupportScreen* s) {
             openShown(id);
             s->replyField()->setText(QStringLiteral("Hello"));
             s->sendReply();
         }},
        {"conversation refresh", QStringLiteral("GET"), kTicketPath,
         [this](SupportScreen* s) {
             s->openTicket(s->tickets()[0]);
             time.clock.advance(SupportScreen::kAutoRefreshMs);
         }},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete screen;
        passTime(1'100);  // past the tap throttle
        screen = new SupportScreen(page.get());
        screen->show();
        settleWork();
        ASSERT_FALSE(screen->tickets().empty());
        sim.hold(c.method, c.path);
        c.start(screen);
        leaveWhileItWaits(screen);
        EXPECT_EQ(sim.heldAnswers(), 0);
    }
}

// Signed out, or another account signed in, while a ticket or a reply is out: the
// answer is not shown, nor put in the new session's cache.
TEST_F(SupportScreenTest, ATicketOrReplyAnsweredInAnotherSessionIsDropped) {
    const qint64 id = addTicket(QStringLiteral("Mine")).id;
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "another account" : "signed out");
        delete screen;
        screen = nullptr;
        run(holder->logout(true));
        open();
        const size_t before = screen->tickets().size();
        const auto switchSession = [&] {
            if (otherAccount)
                ASSERT_TRUE(signInUsername());
            else
                run(holder->logout(true));
        };

        passTime(1'100);
        screen->selectTab(SupportScreen::newTicketTab, false);
        screen->subjectField()->setText(QStringLiteral("Subject"));
        screen->messageField()->setText(QStringLiteral("Message words"));
        sim.hold(QStringLiteral("POST"), kTicketPath);
        auto submit = launch(asBool(screen->submitTicket()));
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
        switchSession();
        sim.release();
        settleWork();
        ASSERT_TRUE(submit->done);
        EXPECT_NE(shown(), t->ticketSubmitted());
        EXPECT_EQ(screen->tickets().size(), before);
        EXPECT_EQ(screen->subjectField()->text(), QStringLiteral("Subject"));
        if (const std::optional<Json> cached = settings->supportTickets()) {
            for (const Json& ticket : *cached) EXPECT_NE(ticket.value("subject", std::string()), "Subject");
        }

        run(holder->logout(true));
        ASSERT_TRUE(signInMember());
        run(screen->loadTickets());
        openShown(id);
        ASSERT_TRUE(screen->selectedTicket());
        sim.hold(QStringLiteral("PUT"), kTicketPath + u'/' + QString::number(id));
        const QString late = otherAccount ? QStringLiteral("Late for another") : QStringLiteral("Late after sign-out");
        typeReply(late);
        auto reply = launch(asBool(screen->sendReply()));
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
        switchSession();
        sim.release();
        settleWork();
        ASSERT_TRUE(reply->done);
        EXPECT_FALSE(shownMessages().contains(late));
        EXPECT_FALSE(screen->sendingReply());
    }
}

}  // namespace
}  // namespace nimbara::test
