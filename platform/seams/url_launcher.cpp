#include "platform/seams/url_launcher.h"

#include <QDesktopServices>

namespace nimbara {

namespace {
// Only secure web links (the messengers' share links among them) and mail; never plain
// http, local files or programs.
bool openable(const QUrl& url) {
    static const QStringList allowed{QStringLiteral("https"), QStringLiteral("mailto")};
    if (!url.isValid() || !allowed.contains(url.scheme().toLower())) return false;
    return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0 || !url.host().isEmpty();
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
