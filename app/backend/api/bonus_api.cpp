/*
 * Reads and claims bonuses on one path, where GET lists them and POST claims one, both with the
 * session.
 */
#include "app/backend/api/bonus_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<std::vector<Bonus>>> BonusApi::list(bool fast) const {
    // Binds the element parser, so that send gets a function of the data alone.
    std::function<std::vector<Bonus>(const Json&)> parser = [](const Json& data) {
        return answers::listUnder<Bonus>(data, "", &Bonus::parse);
    };
    return send<std::vector<Bonus>>("GET", QStringLiteral("/bonus"), std::move(parser),
                                    Send::session().fastWhen(fast));
}

QCoro::Task<ApiResponse<Bonus>> BonusApi::claim(const BonusClaimRequest& request) const {
    // A claim changes the account, unlike the listing, so it is marked once.
    return send<Bonus>("POST", QStringLiteral("/bonus"), &Bonus::parse,
                       Send::session().once().withBody(request.toJson()));
}

}  // namespace nimbara
