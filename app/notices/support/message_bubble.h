#pragma once

#include "app/backend/envelope/json.h"

#include <QWidget>

namespace nimbara {

class AppLocalizations;
class TextLabel;

// One message of a ticket's conversation: the user's at the end of the line in the
// primary tint, the staff's at the start on the surface colour; headed by who wrote
// it, at most 75 % of the window wide, with how long ago under it. Its text is plain.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    MessageBubble(const Json& message, const AppLocalizations& texts, QWidget* parent = nullptr);
    bool isOwn() const { return own_; }
    TextLabel* text() const { return text_; }
    TextLabel* time() const { return time_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Body;
    bool own_;
    Body* body_;
    TextLabel* text_;
    TextLabel* time_;
};

}  // namespace nimbara
