#pragma once

#include "app/backend/envelope/json.h"
#include "platform/seams/time_source.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace nimbara {

class ApiProvider;
class FloatingBackButton;
class LazyScrollList;
class LimitedTextField;
class LineClampLabel;
class LoadingSpinner;
class PrimaryButton;
class PullToRefresh;
class SettingsProvider;
class SupportTabBar;
class TextLabel;
class ViewAnimation;

// The support page ("/support"). List mode: the tabs "My Tickets" (the user's tickets
// as the service gives them, a dot on those with a staff reply not yet seen) and "New
// Ticket" (the form). Conversation mode: one ticket's opening text and messages, a
// reply bar, and a refresh every 10 s while it is open. Tickets are ticket maps; the
// cache and the last-seen map belong to the settings holder.
class SupportScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAutoRefreshMs = 10'000;
    static constexpr qint64 kFadeInMs = 500;
    static constexpr qint64 kScrollMs = 300;
    static constexpr int kSubjectMaxLength = 100;
    static constexpr int kMessageMaxLength = 1000;
    static constexpr int kReplyMaxLength = 500;
    static constexpr int kSubjectMinLength = 5;
    enum Tab { myTicketsTab = 0, newTicketTab = 1 };

    explicit SupportScreen(QWidget* parent = nullptr);
    ~SupportScreen() override;

    // --- state ---
    const Json& tickets() const { return tickets_; }
    bool loadingTickets() const { return loadingTickets_; }
    const std::optional<Json>& selectedTicket() const { return selectedTicket_; }
    const Json& messages() const { return messages_; }
    bool loadingConversation() const { return loadingConversation_; }
    bool submitting() const { return submitting_; }
    bool sendingReply() const { return sendingReply_; }
    bool refreshing() const { return refreshing_; }
    bool autoRefreshRunning() const { return autoRefresh_.isActive(); }
    int currentTab() const;

    // --- operations ---
    // Loads the list; only an answer replaces the cards and the cache, a failure
    // keeps them.
    QCoro::Task<> loadTickets();
    // Sends the form (subject and message, trimmed); one at a time.
    QCoro::Task<> submitTicket();
    void openTicket(const Json& ticket);
    // The list again, and the open ticket's newest copy from it.
    QCoro::Task<> refreshOpenTicket(bool showSpinner = false);
    // Shows `fresh` when its conversation differs from the one shown.
    void applyTicketDetail(const Json& fresh);
    // Sends the reply field; one at a time, from the button or the keyboard.
    QCoro::Task<> sendReply();
    void leaveConversation();
    void startAutoRefresh();
    void stopAutoRefresh();
    void markTicketSeen(const Json& ticket);
    void selectTab(int tab, bool animated = true);
    // The opening text (without its device footer) as a message from the user, then
    // the ticket's messages.
    static Json conversationMessages(const Json& ticket);

    // --- views (tests and screenshots) ---
    LimitedTextField* subjectField() const { return subject_; }
    LimitedTextField* messageField() const { return message_; }
    LimitedTextField* replyField() const { return reply_; }
    PrimaryButton* submitButton() const { return submit_; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* refreshButton() const { return refresh_; }
    LazyScrollList* ticketList() const { return ticketList_; }
    LazyScrollList* messageList() const { return messageList_; }
    TextLabel* titleLabel() const { return title_; }
    LineClampLabel* subtitleLabel() const { return subtitle_; }
    void onBack();

protected:
    bool event(QEvent* event) override;

private:
    void build();
    void retext();
    void restyle();
    void render();
    // The cards again, with the last-seen map read once for all of them.
    void rebuildTicketCards();
    void watchHolders();
    void scrollToEndSoon();
    void setRefreshing(bool refreshing);
    QWidget* buildForm();
    QWidget* buildEmptyTickets();
    QWidget* buildConversation();
    QCoro::Task<> autoRefreshTick();

    QPointer<ApiProvider> api_;
    QPointer<SettingsProvider> settings_;
    QMetaObject::Connection settingsConnection_;
    Json tickets_ = Json::array();
    bool loadingTickets_ = true;
    std::optional<Json> selectedTicket_;
    Json messages_ = Json::array();
    bool loadingConversation_ = false;
    bool submitting_ = false;
    bool sendingReply_ = false;
    bool refreshing_ = false;
    bool autoRefreshing_ = false;
    bool loadStarted_ = false;
    std::map<QString, QString> lastSeen_;
    Timer autoRefresh_;

    FloatingBackButton* back_ = nullptr;
    TextLabel* title_ = nullptr;
    LineClampLabel* subtitle_ = nullptr;
    QToolButton* refresh_ = nullptr;
    LoadingSpinner* refreshSpinner_ = nullptr;
    QStackedWidget* modes_ = nullptr;
    SupportTabBar* tabs_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;
    QStackedWidget* ticketState_ = nullptr;
    QWidget* emptyTickets_ = nullptr;
    PullToRefresh* ticketPull_ = nullptr;
    LazyScrollList* ticketList_ = nullptr;
    LimitedTextField* subject_ = nullptr;
    LimitedTextField* message_ = nullptr;
    PrimaryButton* submit_ = nullptr;
    QStackedWidget* conversationState_ = nullptr;
    QWidget* statusBar_ = nullptr;
    LazyScrollList* messageList_ = nullptr;
    QWidget* noMessages_ = nullptr;
    LimitedTextField* reply_ = nullptr;
    QWidget* sendBox_ = nullptr;
    QStackedWidget* sendStack_ = nullptr;
    QToolButton* send_ = nullptr;
    LoadingSpinner* sendSpinner_ = nullptr;
    ViewAnimation* fade_ = nullptr;
    ViewAnimation* scroll_ = nullptr;
};

}  // namespace nimbara
