#include "platform/seams/url_launcher.h"

#include <QDesktopServices>

namespace nimbara {

namespace {
// Only links a browser or mail client should open; never local files or programs.
bool openable(const QUrl& url) {
    static const QStringList allowed{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto")};
    return url.isValid() && allowed.contains(url.scheme().toLower());
}

class DesktopUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> launch(const QUrl& url) override {
        if (!openable(url)) co_return false;
        co_return QDesktopServices::openUrl(url);
    }
};
}  // namespace

QCoro::Task<bool> UrlLauncher::canLaunch(const QUrl& url) { co_return openable(url); }

std::shared_ptr<UrlLauncher> UrlLauncher::createDefault() { return std::make_shared<DesktopUrlLauncher>(); }

}  // namespace nimbara
