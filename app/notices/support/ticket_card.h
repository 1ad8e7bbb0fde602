#pragma once

#include "app/backend/envelope/json.h"

#include <QWidget>

#include <functional>

namespace nimbara {

class AppLocalizations;
class LineClampLabel;

// One ticket under "My Tickets": the subject (at most two lines) with "#" and the id
// under it, the status chip, a preview of the opening text without its device
// footer (at most four lines) and when it was opened. A dot before the subject, and
// the subject in bold, mark a staff reply the user has not seen. Tappable.
class TicketCard : public QWidget {
    Q_OBJECT
public:
    TicketCard(const Json& ticket, bool unread, const AppLocalizations& texts, std::function<void()> onTap,
               QWidget* parent = nullptr);
    bool isUnread() const { return unread_; }
    LineClampLabel* subject() const { return subject_; }
    LineClampLabel* preview() const { return preview_; }

private:
    bool unread_;
    LineClampLabel* subject_;
    LineClampLabel* preview_;
};

}  // namespace nimbara
