/*
 * Builds two session requests on one path, told apart by the method: GET is parsed into a
 * membership, POST into configuration text.
 */
#include "app/backend/api/member_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<Membership>> MemberApi::get(bool fast) const {
    return send<Membership>("GET", QStringLiteral("/member"), &Membership::parse, Send::session().fastWhen(fast));
}

QCoro::Task<ApiResponse<QString>> MemberApi::getConfig() const {
    return send<QString>("POST", QStringLiteral("/member"), &answers::engineConfig, Send::session());
}

}  // namespace nimbara
