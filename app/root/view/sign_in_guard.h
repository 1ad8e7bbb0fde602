#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace nimbara {

// The guard that runs before every navigation: the landing, sign-in, registration,
// about and the three main places are public; every other path needs a signed-in
// account, else the navigation is refused and the router goes to "/login".
class SignInGuard {
public:
    static inline const QString kLoginPath = QStringLiteral("/login");

    static bool isPublicPath(const QString& path);

    // None when the navigation to `path` is allowed; else where to go after the
    // refusal. The account holder is looked up from `context` only for a path that
    // is not public (no holder: refused).
    static std::optional<QString> check(const QString& path, const QWidget* context);
};

}  // namespace nimbara
