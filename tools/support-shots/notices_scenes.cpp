// The notices page: loading, empty, read and unread with a long notice, and the
// composer with its errors.
#include "app/notices/common/limited_text_field.h"
#include "app/notices/page/compose_notice_dialog.h"
#include "app/notices/page/notices_screen.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "tools/support-shots/shot_stage.h"

namespace nimbara::shots {

namespace {

// Ages are hours back from the stage's manual clock, so a notice's distance from the present is
// the same on every run. The read mark belongs to the account and not to the notice, which is why
// seed() stores it apart.
struct Seed {
    const char* title;
    const char* content;
    qint64 hoursAgo;
    bool read;
};

// Keep the entries in order of age, from 3 to 400 hours: seed() walks the table from its end and
// does no sorting.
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

// Replaces whatever notices and read marks the service held, then has the holder load them again,
// so call it before building a page. With `any` false both lists stay empty and the holder loads
// an empty list.
void seed(ShotStage& stage, bool any) {
    sim::ServiceState& service = stage.service();
    service.notices.clear();
    stage.account().readNotices.clear();
    if (any) {
        const QDateTime now = stage.clock().nowUtc();
        // Oldest first: the service lists the newest first.
        for (auto it = std::rbegin(kNotices); it != std::rend(kNotices); ++it) {
            const qint64 id = service.takeId();
            // The 3-hour notice is dated 3 * 3600 = 10,800 seconds before now. A read mark stores
            // this same id as a string.
            service.notices.push_back({id, QString::fromUtf8(it->title), QString::fromUtf8(it->content),
                                       now.addSecs(-it->hoursAgo * 3600)});
            if (it->read) stage.account().readNotices.insert(QString::number(id));
        }
    }
    stage.run(stage.holder().loadNotices());
}

// Sets the role on the service, then refreshes the session so that the holder asks for it again.
// Both values are written, so an earlier admin scene does not carry over.
void administrator(ShotStage& stage, bool admin) {
    stage.account().role = admin ? QStringLiteral("admin") : QStringLiteral("user");
    stage.run(stage.holder().refreshSession());
}

NoticesScreen* showList(ShotStage& stage, bool admin) {
    administrator(stage, admin);
    seed(stage, true);
    auto* page = new NoticesScreen;
    stage.show(page);
    return page;
}

// Returns null if no composer is found below the window after settling, so check the result before
// touching its fields.
ComposeNoticeDialog* openComposer(ShotStage& stage) {
    NoticesScreen* page = showList(stage, true);
    page->compose();
    stage.settle();
    return stage.window()->findChild<ComposeNoticeDialog*>();
}

}  // namespace

std::vector<ShotState> noticesStates() {
    return {
        {QStringLiteral("notices-loading"),
         [](ShotStage& stage) {
             administrator(stage, false);
             seed(stage, false);
             // Held only after seed() is done, because its own loadNotices() could otherwise be
             // caught by the hold and run into the 10-second limit. settle() allows for held
             // requests, so show() still returns with the page waiting.
             stage.sim().hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")));
             stage.show(new NoticesScreen);
         }},
        {QStringLiteral("notices-empty"),
         [](ShotStage& stage) {
             administrator(stage, false);
             seed(stage, false);
             stage.show(new NoticesScreen);
         }},
        {QStringLiteral("notices-list"), [](ShotStage& stage) { showList(stage, false); }},
        {QStringLiteral("notices-admin"), [](ShotStage& stage) { showList(stage, true); }},
        {QStringLiteral("notices-composer"), [](ShotStage& stage) { openComposer(stage); }},
        {QStringLiteral("notices-composer-errors"),
         [](ShotStage& stage) {
             ComposeNoticeDialog* composer = openComposer(stage);
             if (!composer) return;
             // Entries of 2 and 9 characters go through the real send button, so the errors are
             // raised by that click and not set by the scene.
             composer->titleField()->setText(QStringLiteral("Hi"));
             composer->messageField()->setText(QStringLiteral("Too short"));
             composer->sendAction()->click();
             stage.settle();
         }},
    };
}

}  // namespace nimbara::shots
