/*
 * Decides whether a navigation may go ahead by comparing the path with a fixed list and, failing
 * that, asking the account holder.
 */
#include "app/root/view/sign_in_guard.h"

#include "app/account/state/api_provider.h"
#include "app/shell/ui/holders/holder_lookups.h"

#include <array>

namespace nimbara {

bool SignInGuard::isPublicPath(const QString& path) {
    static const std::array<QString, 7> kPublic{
        QStringLiteral("/"),        QStringLiteral("/login"), QStringLiteral("/register"), QStringLiteral("/about"),
        QStringLiteral("/dashboard"), QStringLiteral("/shop"), QStringLiteral("/profile"),
    };
    // Only whole paths match, case included: "/shop" is public, while "/shop/1" needs an account.
    for (const QString& open : kPublic)
        if (path == open) return true;
    return false;
}

std::optional<QString> SignInGuard::check(const QString& path, const QWidget* context) {
    if (isPublicPath(path)) return std::nullopt;
    const ApiProvider* provider = lookupApiProvider(context);
    // A missing holder counts as signed out.
    if (provider && provider->isSignedIn()) return std::nullopt;
    return kLoginPath;
}

}  // namespace nimbara
