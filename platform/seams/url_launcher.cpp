#include "platform/seams/url_launcher.h"

#include <QDesktopServices>

namespace nimbara {

namespace {
class DesktopUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> launch(const QUrl& url) override {
        // Only links a browser or mail client should open; never local files or programs.
        static const QStringList allowed{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto")};
        if (!url.isValid() || !allowed.contains(url.scheme().toLower())) co_return false;
        co_return QDesktopServices::openUrl(url);
    }
};
}  // namespace

std::shared_ptr<UrlLauncher> UrlLauncher::createDefault() { return std::make_shared<DesktopUrlLauncher>(); }

}  // namespace nimbara
