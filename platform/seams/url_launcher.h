#pragma once

#include <QUrl>

#include <memory>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Opens links in the user's browser or mail client.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Answers whether the system took the link.
    virtual QCoro::Task<bool> launch(const QUrl& url) = 0;
    // Answers whether a link of this kind could be opened here, without opening it.
    virtual QCoro::Task<bool> canLaunch(const QUrl& url);
    static std::shared_ptr<UrlLauncher> createDefault();
};

}  // namespace nimbara
