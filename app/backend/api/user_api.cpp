/*
 * Turns the fast flag into a send option and leaves transport and parsing to the shared send.
 */
#include "app/backend/api/user_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<UserInfo>> UserApi::get(bool fast) const {
    return send<UserInfo>("POST", QStringLiteral("/user"), &UserInfo::parse, Send::session().fastWhen(fast));
}

}  // namespace nimbara
