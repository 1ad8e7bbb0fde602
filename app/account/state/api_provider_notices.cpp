// The notice list and its unread count: held here, fetched, never stored on disk.
#include "app/account/state/api_provider.h"

#include "app/account/state/notice_calls.h"
#include "app/backend/api/api_service.h"
#include "app/backend/models/model_fields.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <exception>

namespace nimbara {

namespace {

constexpr qsizetype kTitleMin = 5;
constexpr qsizetype kTitleMax = 100;
constexpr qsizetype kContentMin = 10;
constexpr qsizetype kContentMax = 5000;

int answerCode(const Json& answer) {
    const auto it = answer.find("code");
    return it != answer.end() && it->is_number_integer() ? it->get<int>() : -1;
}

// The call's answer; a null one when it failed without any.
QCoro::Task<Json> answerOf(QCoro::Task<Json> call) {
    try {
        co_return co_await std::move(call);
    } catch (const std::exception&) {
        co_return Json();
    }
}

const Json* answerData(const Json& answer) {
    const auto it = answer.find("data");
    return it != answer.end() && it->is_object() ? &*it : nullptr;
}

// A count from the service: a fraction is cut toward zero, a number beyond 64 bits
// held at the nearest end.
std::optional<qint64> countOf(const Json& data) {
    const auto it = data.find("unread_count");
    if (it == data.end() || !it->is_number()) return std::nullopt;
    return fields::truncateNumber(*it);
}

}  // namespace

bool ApiProvider::isAdmin() const {
    if (!user_ || !user_->is_object()) return false;
    const auto role = user_->find("role");
    return role != user_->end() && role->is_string() && role->get<std::string>() == "admin";
}

QCoro::Task<bool> ApiProvider::loadNotices() {
    if (!isSignedIn()) {
        notices_.clear();
        unreadNoticeCount_ = 0;
        notifyListeners();
        co_return false;
    }
    if (noticesLoading_) co_return false;
    noticesLoading_ = true;
    // A sign-out puts the flag down; a load of the next session may then raise it
    // again, and this load must not end that one's.
    const quint64 load = ++noticesLoad_;
    notifyListeners();

    // The holder may go away while the request runs (its root view closed).
    const QPointer<ApiProvider> self(this);
    const SessionTicket ticket = sessionTicket();
    auto call = answerOf(NoticeCalls::getNotices(*apiService_));
    const Json answer = co_await std::move(call);
    if (!self) co_return false;
    // An answer for a session that ended meanwhile (sign-out, another account) is
    // not this user's list.
    if (!ticket) {
        if (noticesLoad_ == load && noticesLoading_) {
            noticesLoading_ = false;
            notifyListeners();
        }
        co_return false;
    }
    const Json* data = answer.is_object() && answerCode(answer) == 0 ? answerData(answer) : nullptr;
    const auto list = data ? data->find("notices") : Json::const_iterator();
    if (!data || list == data->end() || !list->is_array()) {
        noticesLoading_ = false;
        notifyListeners();
        co_return false;
    }
    std::vector<Notice> received;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        try {
            Notice notice = Notice::parse(item);
            if (notice.isValid()) received.push_back(std::move(notice));
        } catch (const std::exception&) {
            // One unreadable notice does not spoil the list.
        }
    }
    qint64 unread = 0;
    if (const std::optional<qint64> count = countOf(*data)) {
        unread = *count;
    } else {
        for (const Notice& notice : received) unread += notice.isRead ? 0 : 1;
    }
    notices_ = std::move(received);
    unreadNoticeCount_ = unread;
    noticesLoading_ = false;
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> ApiProvider::refreshUnreadCount() {
    if (!isSignedIn()) {
        if (unreadNoticeCount_ != 0) {
            unreadNoticeCount_ = 0;
            notifyListeners();
        }
        co_return false;
    }
    // Not kept when the holder went away or the session changed meanwhile.
    const SessionTicket ticket = sessionTicket();
    auto call = answerOf(NoticeCalls::getUnreadNoticeCount(*apiService_));
    const Json answer = co_await std::move(call);
    if (!ticket) co_return false;
    const Json* data = answer.is_object() && answerCode(answer) == 0 ? answerData(answer) : nullptr;
    const std::optional<qint64> count = data ? countOf(*data) : std::nullopt;
    if (!count) co_return false;
    unreadNoticeCount_ = *count;
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> ApiProvider::markNoticeRead(QString noticeId) {
    bool found = false;
    bool alreadyRead = false;
    for (const Notice& notice : notices_) {
        if (notice.id != noticeId) continue;
        found = true;
        alreadyRead = notice.isRead;
        break;
    }
    if (!found) co_return false;
    if (alreadyRead) co_return true;

    // One mark per notice in flight (a double click taps twice): a second caller waits
    // for the one that is out. Marks of an earlier session are not this one's.
    for (auto it = noticeMarks_.begin(); it != noticeMarks_.end();)
        it = it->second.running() ? std::next(it) : noticeMarks_.erase(it);
    // A copy shares the flight, and outlives the holder while it waits.
    SingleFlight<bool> flight = noticeMarks_[{apiService_->sessionEpoch(), noticeId}];
    const std::function<QCoro::Task<bool>()> work = [this, noticeId] { return sendNoticeMark(noticeId); };
    auto call = flight.run(work);
    co_return co_await std::move(call);
}

QCoro::Task<bool> ApiProvider::sendNoticeMark(QString noticeId) {
    // Not kept when the holder went away or the session changed meanwhile.
    const SessionTicket ticket = sessionTicket();
    auto call = answerOf(NoticeCalls::markNoticeRead(*apiService_, noticeId));
    Json answer = co_await std::move(call);
    if (!ticket) co_return false;
    if (!answer.is_object() || answerCode(answer) != 0) {
        notifyListeners();
        co_return false;
    }
    // A load may have replaced the list meanwhile: look the notice up again. The
    // count drops only for a notice still unread here; a load that already found it
    // read counted without it.
    for (Notice& notice : notices_) {
        if (notice.id != noticeId) continue;
        if (!notice.isRead) {
            notice = notice.readCopy();
            if (unreadNoticeCount_ > 0) --unreadNoticeCount_;
        }
        break;
    }
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> ApiProvider::markAllNoticesRead() {
    if (unreadNoticeCount_ == 0) co_return true;
    // Not kept when the holder went away or the session changed meanwhile.
    const SessionTicket ticket = sessionTicket();
    auto call = answerOf(NoticeCalls::markAllNoticesRead(*apiService_));
    Json answer = co_await std::move(call);
    if (!ticket) co_return false;
    if (!answer.is_object() || answerCode(answer) != 0) {
        notifyListeners();
        co_return false;
    }
    for (Notice& notice : notices_)
        if (!notice.isRead) notice = notice.readCopy();
    unreadNoticeCount_ = 0;
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> ApiProvider::publishNotice(QString title, QString content) {
    const QString trimmedTitle = title.trimmed();
    const QString trimmedContent = content.trimmed();
    const bool fits = trimmedTitle.size() >= kTitleMin && trimmedTitle.size() <= kTitleMax &&
                      trimmedContent.size() >= kContentMin && trimmedContent.size() <= kContentMax;
    if (!isAdmin() || !fits) co_return false;

    const SessionTicket ticket = sessionTicket();
    auto call = answerOf(NoticeCalls::publishNotice(*apiService_, trimmedTitle, trimmedContent));
    Json answer = co_await std::move(call);
    const bool taken = answer.is_object() && answerCode(answer) == 0;
    // The holder went away or the session changed meanwhile: nothing to reload.
    if (!ticket) co_return taken;
    if (!taken) {
        notifyListeners();
        co_return false;
    }
    auto reload = loadNotices();
    co_await std::move(reload);
    co_return true;
}

}  // namespace nimbara
