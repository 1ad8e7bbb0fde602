// The support page: the ticket list with every status and the marker of a staff reply
// not yet seen, no tickets, the new-ticket form, a conversation with long texts; and
// the profile's support entry with its marker.
#include "app/account/screens/profile/profile_screen.h"
#include "app/notices/common/limited_text_field.h"
#include "app/notices/support/support_screen.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/scenes/notices/pages_fixture.h"
#include "tools/screens/stage.h"

#include <QScrollArea>

#include <algorithm>

namespace nimbara::screens {

namespace {

using Ticket = sim::ServiceState::Ticket;
using Message = sim::ServiceState::Message;

const char* const kLongContent =
    "Since this morning the connection drops every few minutes when I use the automatic selection. It reconnects on its "
    "own, but video calls freeze for about ten seconds each time. Choosing Tokyo by hand seems to help, Frankfurt does "
    "not. I restarted the computer and signed in again.\n\n---\nDevice: Workstation (linux 6.1)";

// Adds a ticket for the member and returns the stored element, so a reply() on it changes what the
// service itself holds. Finish with the reference before adding another ticket, since growing the
// list may move its elements.
Ticket& addTicket(NoticePagesFixture& pages, const char* subject, const char* content, const char* status,
                  qint64 minutesAgo) {
    sim::ServiceState& service = pages.state();
    Ticket ticket;
    ticket.id = service.takeId();
    ticket.accountId = pages.member().id;
    ticket.subject = QString::fromUtf8(subject);
    ticket.content = QString::fromUtf8(content);
    ticket.status = QString::fromUtf8(status);
    // Both times start out equal, and reply() leaves updatedAt as it is. A ticket from 2 minutes
    // ago gets the present minus 120 seconds.
    ticket.createdAt = ticket.updatedAt = TimeSource::instance().nowUtc().addSecs(-minutesAgo * 60);
    service.tickets.push_back(ticket);
    return service.tickets.back();
}

// The time of a reply counts from the ticket's creation, not from the reply before it. A staff
// reply also sets the status to "admin_responded", while one from the user leaves the status
// alone.
void reply(Ticket& ticket, bool staff, const char* text, qint64 minutesAfter) {
    ticket.responses.push_back(Message{staff ? QStringLiteral("admin") : QStringLiteral("user"),
                                       ticket.createdAt.addSecs(minutesAfter * 60), QString::fromUtf8(text)});
    if (staff) ticket.status = QStringLiteral("admin_responded");
}

// Newest first, as the service lists them; one of each status.
NoticePagesFixture& withTickets(Stage& stage) {
    auto& pages = stage.fixture<NoticePagesFixture>();
    pages.begin(stage);
    pages.state().tickets.clear();
    // Created as "open", this ticket becomes "admin_responded" through the reply below, which
    // leaves "open" to the last ticket and gives five different statuses.
    Ticket& answered = addTicket(pages, "Connection drops every few minutes with automatic selection", kLongContent,
                                 "open", 3 * 24 * 60);
    reply(answered, true, "Thanks for the details. We are looking at the automatic selection for your region.", 90);
    addTicket(pages, "Refund for a double payment", "I was charged twice for the quarterly plan on Monday.",
              "user_responded", 5 * 60);
    addTicket(pages, "Cannot sign in on a second computer", "The code does not arrive.", "closed", 12 * 24 * 60);
    addTicket(pages, "Question about the referral programme", "How are the commissions paid out?", "escalated", 40);
    addTicket(pages, "Slow speeds in the evening", "Speeds drop to 2 Mbit/s after 20:00.", "open", 2);
    // Brings the last ticket added to the front. `answered` must not be used after this, because
    // reversing moves the contents and the reference would then name another ticket.
    std::reverse(pages.state().tickets.begin(), pages.state().tickets.end());
    return pages;
}

// The fixture's begin() does not touch the tickets, so those of an earlier state are removed here.
NoticePagesFixture& withoutTickets(Stage& stage) {
    auto& pages = stage.fixture<NoticePagesFixture>();
    pages.begin(stage);
    pages.state().tickets.clear();
    return pages;
}

const SceneRegistration support{{QStringLiteral("support"), {
    {QStringLiteral("tickets"), [](Stage& stage) {
         withTickets(stage);
         stage.show(new SupportScreen);
     }},
    {QStringLiteral("no-tickets"), [](Stage& stage) {
         withoutTickets(stage);
         stage.show(new SupportScreen);
     }},
    {QStringLiteral("new-ticket"), [](Stage& stage) {
         withoutTickets(stage);
         SupportScreen* page = stage.show(new SupportScreen);
         // The tab with the form is selected before its fields are filled.
         page->selectTab(SupportScreen::newTicketTab, false);
         page->subjectField()->setText(
             QStringLiteral("The connection drops every few minutes on the office network in Lisbon"));
         // Keeps only what stands before the first "\n\n---", so the form holds the user's own
         // words without the device line at the end of the long text.
         page->messageField()->setText(QString::fromUtf8(kLongContent).section(QStringLiteral("\n\n---"), 0, 0));
     }},
    {QStringLiteral("conversation"), [](Stage& stage) {
         NoticePagesFixture& pages = withoutTickets(stage);
         // No other ticket is added while this reference is in use, so all three replies reach the
         // stored ticket.
         Ticket& ticket = addTicket(pages, "Connection drops every few minutes with automatic selection and video calls",
                                    kLongContent, "open", 2 * 24 * 60);
         reply(ticket, true,
               "Thanks for the details. Automatic selection measures the nodes again every time the network changes; on "
               "some office networks that happens very often. Could you try turning off the Wi-Fi power saving of your "
               "adapter and tell us whether the drops continue?",
               50);
         reply(ticket, false, "Done. It has been stable for an hour now.", 180);
         // The ticket is 2,880 minutes old and this reply comes 660 minutes after its creation, so
         // it is dated 37 hours before now. Being from staff, it leaves the status at
         // "admin_responded".
         reply(ticket, true, "Great to hear. We will keep this ticket open for another day.", 11 * 60);
         SupportScreen* page = stage.show(new SupportScreen);
         // The list has to be filled before its first element is taken below; on an empty list,
         // index 0 would be out of range.
         stage.advanceUntil([page] { return !page->tickets().empty(); }, QStringLiteral("the tickets"));
         page->openTicket(page->tickets()[0]);
         page->replyField()->setText(QStringLiteral("Still fine today, thank you!"));
     }},
    {QStringLiteral("profile-marker"), [](Stage& stage) {
         // These tickets include the one with a staff reply, which the marker depends on.
         NoticePagesFixture& pages = withTickets(stage);
         // The profile's support entry reads the ticket cache: a staff reply not yet seen.
         const std::optional<Json> tickets =
             stage.await(pages.holder().getSupportTickets(), QStringLiteral("the tickets"));
         if (!tickets) throw SceneFailure(QStringLiteral("no tickets"));
         // Written to the settings that begin() attached to the holder, and before the profile is
         // made, so the page finds the cache filled from the start.
         stage.await(pages.holder().settings()->saveSupportTickets(*tickets), QStringLiteral("the ticket cache"));
         ProfileScreen* page = stage.show(new ProfileScreen);
         stage.advance(600);
         // The support entry in view on a small window too.
         QWidget* entry = page->findChild<QWidget*>(QStringLiteral("profile-support-entry"));
         if (!entry) throw SceneFailure(QStringLiteral("no support entry"));
         // Goes through all ancestors and does not stop at the first scroll area, so nested ones
         // each bring the entry into view, with a vertical margin of 120 pixels.
         for (QWidget* w = entry->parentWidget(); w; w = w->parentWidget())
             if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(entry, 0, 120);
     }},
}}};

}  // namespace

}  // namespace nimbara::screens
