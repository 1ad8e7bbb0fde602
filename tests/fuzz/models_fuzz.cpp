// libFuzzer target: the API models and the answer readers of the endpoint groups
// (the order and the wallet detail also against their direct map-form readers).
// The first input byte picks the reader, the rest is the JSON text of the answer's
// "data". Every reader must end in a record or a parse failure (ModelParseError,
// TimestampFormatError): any other exception, a crash or a sanitizer report fails.
#include "app/backend/models/affiliate_account.h"
#include "app/backend/models/answer_parsers.h"
#include "app/backend/models/auth_token.h"
#include "app/backend/models/bonus.h"
#include "app/backend/models/commission_list.h"
#include "app/backend/models/commission_stats.h"
#include "app/backend/models/device_list.h"
#include "app/backend/models/downline.h"
#include "app/backend/models/membership.h"
#include "app/backend/models/notice.h"
#include "app/backend/models/order.h"
#include "app/backend/models/product_list.h"
#include "app/backend/models/review.h"
#include "app/backend/models/server_node.h"
#include "app/backend/models/support_ticket.h"
#include "app/backend/models/user_info.h"
#include "app/backend/models/wallet_balance.h"
#include "app/backend/models/wallet_detail.h"
#include "app/shell/settings/date_helpers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using nimbara::Json;
namespace answers = nimbara::answers;

// A model read straight into its map form must give what its parse and map form
// give, and fail alike.
template <typename T>
void sameMapForm(const Json& data) {
    std::optional<Json> typed, direct;
    std::string typedFailure = "none", directFailure = "none";
    try {
        typed = T::parse(data).toJson();
    } catch (const nimbara::ModelParseError& error) {
        typedFailure = error.what();
    }
    try {
        direct = T::mapFormOf(data);
    } catch (const nimbara::ModelParseError& error) {
        directFailure = error.what();
    }
    if (typed != direct || typedFailure != directFailure) std::abort();
    // Taken over, where the model takes its map over.
    try {
        if (T::mapFormOf(Json(data)) != typed) std::abort();
    } catch (const nimbara::ModelParseError& error) {
        if (directFailure != error.what()) std::abort();
    }
}

template <typename T>
void mapForm(const Json& data) {
    (void)T::parse(data).toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::array<std::function<void(const Json&)>, 22> kReaders{
    mapForm<nimbara::AuthToken>,
    mapForm<nimbara::UserInfo>,
    [](const Json& data) { (void)nimbara::DeviceList::parse(data); },
    mapForm<nimbara::Membership>,
    [](const Json& data) { (void)answers::listUnder<nimbara::ServerNode>(data, "servers", &nimbara::ServerNode::parse); },
    [](const Json& data) {
        for (const auto& product : nimbara::ProductList::parse(data).products) (void)product.toJson();
    },
    sameMapForm<nimbara::Order>,
    [](const Json& data) { (void)answers::orderMaps(data); },
    mapForm<nimbara::WalletBalance>,
    sameMapForm<nimbara::WalletDetail>,
    [](const Json& data) { (void)answers::listUnder<nimbara::Bonus>(data, "", &nimbara::Bonus::parse); },
    mapForm<nimbara::AffiliateAccount>,
    mapForm<nimbara::Downline>,
    mapForm<nimbara::CommissionStats>,
    mapForm<nimbara::CommissionList>,
    [](const Json& data) { (void)nimbara::Notice::parse(data).isValid(); },
    mapForm<nimbara::SupportTicket>,
    [](const Json& data) {
        (void)answers::listUnder<nimbara::SupportTicket>(data, "tickets", &nimbara::SupportTicket::parse);
    },
    mapForm<nimbara::Review>,
    [](const Json& data) { (void)answers::legalDocument(data).toJson(); },
    [](const Json& data) { (void)answers::rule(data); },
    [](const Json& data) { (void)answers::engineConfig(data); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& reader = kReaders[data[0] % kReaders.size()];
    const Json parsed = Json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return 0;
    try {
        reader(parsed);
    } catch (const nimbara::ModelParseError&) {
    } catch (const nimbara::TimestampFormatError&) {
    } catch (...) {
        std::abort();  // a reader may only fail with a parse failure
    }
    return 0;
}
