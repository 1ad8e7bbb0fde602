// The notices page: loading, empty, read and unread with a long notice, an
// administrator's page, and the composer with its errors.
#include "app/notices/common/limited_text_field.h"
#include "app/notices/page/compose_notice_dialog.h"
#include "app/notices/page/notices_screen.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/scene.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/scenes/notices/pages_fixture.h"
#include "tools/screens/stage.h"

#include <iterator>

namespace nimbara::screens {

namespace {

// One notice to be placed in the simulator. Its age is relative to the app's clock, so the dates
// shown keep their distance from "now", and `read` says whether the member has already read it.
struct Seed {
    const char* title;
    const char* content;
    qint64 hoursAgo;
    bool read;
};

// Written newest first, at 3, 30, 80 and 400 hours, with the two newest unread. begin() walks the
// array backwards, so a new entry belongs at its place by age.
const Seed kNotices[] = {
    {"Scheduled maintenance in Frankfurt",
     "Nodes in Frankfurt restart on Sunday between 02:00 and 02:20 UTC. Connections move to nearby nodes by themselves; "
     "you do not need to do anything.",
     3, false},
    {"New locations: Lisbon and Warsaw",
     "Two new countries are available in the server picker. Automatic selection will include them from today.", 30,
     false},
    {"A longer note about how we handle your connection data",
     "We changed how the service keeps its operating records. Nothing about the traffic that passes through the nodes "
     "is written anywhere, as before.\n\nWhat is kept: the time you signed in, the country of the node you used and the "
     "amount of data, summed per day, so that the monthly allowance can be counted. These sums are removed after 90 "
     "days.\n\nWhat changed: the daily sums used to be kept for a full year. They are now removed after 90 days, and the "
     "records of accounts that were deleted are removed the same day instead of at the end of the month.\n\nIf you have "
     "questions about this change, open a ticket from the Support page and our team will answer within two days.",
     80, true},
    {"Holiday support hours", "Support answers within 48 hours between 24 December and 2 January.", 400, true},
};

// Prepares the member, the role and, if asked, the seeded notices, then loads them into the
// holder. The fixture's own begin() must run first, because it empties the notice list and signs
// the member in.
NoticePagesFixture& begin(Stage& stage, bool administrator, bool notices) {
    auto& pages = stage.fixture<NoticePagesFixture>();
    pages.begin(stage);
    pages.setAdministrator(stage, administrator);
    if (notices) {
        sim::ServiceState& service = pages.state();
        // The fixture's begin() clears the notices but not the member's read marks, so those are
        // dropped here before new ones are set.
        pages.member().readNotices.clear();
        const QDateTime now = TimeSource::instance().nowUtc();
        // Oldest first: the service lists the newest first.
        for (auto it = std::rbegin(kNotices); it != std::rend(kNotices); ++it) {
            // The same id goes on the notice and, as a string, into the member's read set; that
            // match is what marks a notice as read.
            const qint64 id = service.takeId();
            // An age of 400 hours becomes -1,440,000 seconds from now.
            service.notices.push_back({id, QString::fromUtf8(it->title), QString::fromUtf8(it->content),
                                       now.addSecs(-it->hoursAgo * 3600)});
            if (it->read) pages.member().readNotices.insert(QString::number(id));
        }
    }
    // The fixture already loaded the list once, while it was still empty, so it is loaded again to
    // bring in what was just added.
    stage.await(pages.holder().loadNotices(), QStringLiteral("the notices"));
    return pages;
}

// Opens the composer as an administrator over the seeded page. The dialog is searched for in the
// whole window and not under the page, and the stage advances until it exists.
ComposeNoticeDialog* openComposer(Stage& stage) {
    begin(stage, true, true);
    NoticesScreen* page = stage.show(new NoticesScreen);
    page->compose();
    QWidget* window = stage.window();
    stage.advanceUntil([window] { return window->findChild<ComposeNoticeDialog*>() != nullptr; },
                       QStringLiteral("the composer"));
    return stage.window()->findChild<ComposeNoticeDialog*>();
}

const SceneRegistration notices{{QStringLiteral("notices"), {
    {QStringLiteral("loading"), [](Stage& stage) {
         // This has to finish before the hold is set: it awaits loads of the notices itself, and a
         // held answer would keep those from ending. The hold is let go by the next state's
         // begin(), which releases the simulator and waits for requests still in flight.
         begin(stage, false, false);
         // The page's first load waits for its answer.
         stage.fixture<NoticePagesFixture>().simulator().hold(QStringLiteral("GET"),
                                                              sim::Simulator::api(QStringLiteral("/notices")));
         stage.awaitAnswers(1);
         stage.holdClock();
         stage.show(new NoticesScreen);
     }},
    {QStringLiteral("empty"), [](Stage& stage) {
         begin(stage, false, false);
         stage.show(new NoticesScreen);
     }},
    {QStringLiteral("read-and-unread"), [](Stage& stage) {
         begin(stage, false, true);
         stage.show(new NoticesScreen);
     }},
    {QStringLiteral("administrator"), [](Stage& stage) {
         // The same notices as "read-and-unread"; only the member's role differs.
         begin(stage, true, true);
         stage.show(new NoticesScreen);
     }},
    {QStringLiteral("composer"), [](Stage& stage) { openComposer(stage); }},
    {QStringLiteral("composer-errors"), [](Stage& stage) {
         ComposeNoticeDialog* composer = openComposer(stage);
         if (!composer) throw SceneFailure(QStringLiteral("no composer"));
         composer->titleField()->setText(QStringLiteral("Hi"));
         composer->messageField()->setText(QStringLiteral("Too short"));
         // The click comes last, so that the dialog acts on the two short texts and not on empty
         // fields.
         composer->sendAction()->click();
     }},
}}};

}  // namespace

}  // namespace nimbara::screens
