#pragma once

#include "platform/seams/url_launcher.h"

#include <QUrl>

#include <vector>

namespace nimbara::test {

// Records the addresses it is asked to open and answers `answer` (whether the system
// took the link).
class RecordingUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> launch(const QUrl& url) override {
        opened.push_back(url);
        const bool taken = answer;
        co_return taken;
    }
    std::vector<QUrl> opened;
    bool answer = true;
};

}  // namespace nimbara::test
