// The support page: the ticket list with every status and the marker of an unseen
// staff reply, no tickets, the form, a conversation with long texts; and the
// profile's support entry with its marker.
#include "app/account/screens/profile/profile_screen.h"
#include "app/notices/common/limited_text_field.h"
#include "app/notices/support/support_screen.h"
#include "tools/support-shots/shot_stage.h"

namespace nimbara::shots {

namespace {

using Ticket = sim::ServiceState::Ticket;
using Message = sim::ServiceState::Message;

// Appends a ticket for the signed-in account and returns a reference into the service's own list,
// so later edits reach what the service holds. Finish with the reference before adding another
// ticket or reversing the list; after that it may not name the same ticket.
Ticket& addTicket(ShotStage& stage, const char* subject, const char* content, const char* status, qint64 minutesAgo) {
    sim::ServiceState& service = stage.service();
    Ticket ticket;
    ticket.id = service.takeId();
    ticket.accountId = stage.account().id;
    ticket.subject = QString::fromUtf8(subject);
    ticket.content = QString::fromUtf8(content);
    ticket.status = QString::fromUtf8(status);
    ticket.createdAt = ticket.updatedAt = stage.clock().nowUtc().addSecs(-minutesAgo * 60);
    service.tickets.push_back(ticket);
    return service.tickets.back();
}

// Times the message from the ticket's creation, not from now: 90 minutes after the start of a
// ticket 4,320 minutes old is 4,230 minutes ago. It leaves status and updatedAt alone, so the
// caller sets the status that fits the last message.
void reply(Ticket& ticket, bool staff, const char* text, qint64 minutesAfter) {
    ticket.responses.push_back(Message{staff ? QStringLiteral("admin") : QStringLiteral("user"),
                                       ticket.createdAt.addSecs(minutesAfter * 60), QString::fromUtf8(text)});
}

// Serves both as the content of seeded tickets and as the text typed into the form. The dashes and
// the device line at the end are ordinary text within it.
const char* kLongContent =
    "Since this morning the connection drops every few minutes when I use the automatic selection. It reconnects on its "
    "own, but video calls freeze for about ten seconds each time. Choosing Tokyo by hand seems to help, Frankfurt does "
    "not. I restarted the computer and signed in again.\n\n---\nDevice: Workstation (linux 6.1)";

// Newest first, as the service lists them; one of each status.
void seedTickets(ShotStage& stage) {
    stage.service().tickets.clear();
    Ticket& answered = addTicket(stage, "Connection drops every few minutes with automatic selection", kLongContent,
                                 "open", 3 * 24 * 60);
    reply(answered, true, "Thanks for the details. We are looking at the automatic selection for your region.", 90);
    answered.status = QStringLiteral("admin_responded");
    addTicket(stage, "Refund for a double payment", "I was charged twice for the quarterly plan on Monday.",
              "user_responded", 5 * 60);
    addTicket(stage, "Cannot sign in on a second computer", "The code does not arrive.", "closed", 12 * 24 * 60);
    addTicket(stage, "Question about the referral programme", "How are the commissions paid out?", "escalated", 40);
    addTicket(stage, "Slow speeds in the evening", "Speeds drop to 2 Mbit/s after 20:00.", "open", 2);
    // Puts the ticket added last, two minutes old, at the front and the answered one at the end.
    // No reference from addTicket() is used past this point.
    std::reverse(stage.service().tickets.begin(), stage.service().tickets.end());
}

// show() settles before returning, so callers can go on to use the page's tabs, fields and
// tickets.
SupportScreen* showSupport(ShotStage& stage) {
    auto* page = new SupportScreen;
    stage.show(page);
    return page;
}

}  // namespace

std::vector<ShotState> supportStates() {
    return {
        {QStringLiteral("support-list"),
         [](ShotStage& stage) {
             seedTickets(stage);
             showSupport(stage);
         }},
        {QStringLiteral("support-empty"),
         [](ShotStage& stage) {
             stage.service().tickets.clear();
             showSupport(stage);
         }},
        {QStringLiteral("support-form"),
         [](ShotStage& stage) {
             stage.service().tickets.clear();
             SupportScreen* page = showSupport(stage);
             page->selectTab(SupportScreen::newTicketTab, false);
             page->subjectField()->setText(
                 QStringLiteral("The connection drops every few minutes on the office network in Lisbon"));
             // The 380 is an upper bound: kLongContent is shorter, so all of it goes in, device
             // line included.
             page->messageField()->setText(QString::fromUtf8(kLongContent).left(380));
             stage.settle();
         }},
        {QStringLiteral("support-conversation"),
         [](ShotStage& stage) {
             stage.service().tickets.clear();
             // The replies fall 50, 180 and 660 minutes after a start 2,880 minutes back, so they
             // run in order and the last one is still 37 hours in the past.
             Ticket& ticket = addTicket(stage, "Connection drops every few minutes with automatic selection and video calls",
                                        kLongContent, "open", 2 * 24 * 60);
             reply(ticket, true,
                   "Thanks for the details. Automatic selection measures the nodes again every time the network changes; "
                   "on some office networks that happens very often. Could you try turning off the Wi-Fi power saving of "
                   "your adapter and tell us whether the drops continue?",
                   50);
             reply(ticket, false, "Done. It has been stable for an hour now.", 180);
             reply(ticket, true, "Great to hear. We will keep this ticket open for another day.", 11 * 60);
             ticket.status = QStringLiteral("admin_responded");
             SupportScreen* page = showSupport(stage);
             // Index 0 needs a loaded list: the service's tickets were cleared before this one was
             // added, and showSupport() has settled, so this is the ticket it finds.
             page->openTicket(page->tickets()[0]);
             page->replyField()->setText(QStringLiteral("Still fine today, thank you!"));
             stage.settle();
         }},
        {QStringLiteral("profile-support-marker"),
         [](ShotStage& stage) {
             seedTickets(stage);
             // The profile shows what the ticket cache says: a staff reply not yet seen.
             stage.service().notices.clear();
             // Brings the holder in line with the emptied service, so notices from another scene
             // do not linger there.
             stage.run(stage.holder().loadNotices());
             std::optional<Json> tickets = stage.run(stage.holder().getSupportTickets());
             // The tickets must be in the settings before the profile is built, as it shows what
             // is cached there. A failed or timed-out fetch gives an empty optional and leaves the
             // cache as it was.
             if (tickets) stage.run(stage.settings().saveSupportTickets(*tickets));
             stage.show(new ProfileScreen);
         }},
    };
}

}  // namespace nimbara::shots
