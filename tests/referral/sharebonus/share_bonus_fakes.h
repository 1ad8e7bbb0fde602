/*
 * Both fakes log a call before waiting on their hold and read the outcome only after it, so a test
 * can see that a call arrived, and still change its outcome, while it is parked. The launcher's
 * hold and throw cover the question whether a link can be opened; opening it is logged and
 * answered at once.
 */
#pragma once

// A share sheet and a URL launcher that record what they were given and answer as
// the test says, optionally holding their answer back.

#include "platform/seams/share_sheet.h"
#include "platform/seams/url_launcher.h"
#include "support/held_answer.h"

#include <QRect>
#include <QString>
#include <QUrl>

#include <stdexcept>
#include <vector>

namespace nimbara::test {

class FakeShareSheet final : public ShareSheet {
public:
    struct Call {
        QString text;
        QString subject;
        QRect anchor;
    };
    QCoro::Task<ShareStatus> share(QString text, QString subject, QRect anchor, QWidget*) override {
        calls.push_back({text, subject, anchor});
        co_await hold.pass();
        if (throws) throw std::runtime_error("no share sheet");
        const ShareStatus status = answer;
        co_return status;
    }
    QCoro::Task<ShareStatus> shareFiles(std::vector<SharedFile>, QString, QRect, QWidget*) override {
        // Sharing files is not recorded and ignores the hold, the answer and the throw flag.
        co_return ShareStatus::unavailable;
    }

    std::vector<Call> calls;
    ShareStatus answer = ShareStatus::success;
    bool throws = false;
    Hold hold;
};

class FakeUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(const QUrl& url) override {
        asked.push_back(url);
        co_await hold.pass();
        if (throws) throw std::runtime_error("no launcher");
        const bool answer = canOpen;
        co_return answer;
    }
    QCoro::Task<bool> launch(const QUrl& url) override {
        // Filled only by a real launch, so a link refused by canLaunch appears in asked alone.
        opened.push_back(url);
        const bool answer = opens;
        co_return answer;
    }

    std::vector<QUrl> asked;
    std::vector<QUrl> opened;
    bool canOpen = true;
    bool opens = true;
    bool throws = false;
    Hold hold;
};

}  // namespace nimbara::test
