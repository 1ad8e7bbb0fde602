#pragma once

#include "app/backend/models/bonus.h"
#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/legal_document.h"

#include <vector>

namespace nimbara {

// What the service tells everyone: legal texts, the referral rule, the bonuses.
class PublicApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /public/legal: "legal", else the first of "legals"; else 500 "... No legal document found".
    QCoro::Task<ApiResponse<LegalDocument>> legal() const;
    // GET /public/rule: the answer's data object as it came; the rule inside it is
    // answers::rule of it, and "display_prices" sits beside it.
    QCoro::Task<ApiResponse<Json>> rule() const;
    // POST /public/bonus without a body: only a bare array yields bonuses.
    QCoro::Task<ApiResponse<std::vector<Bonus>>> bonuses() const;
};

}  // namespace nimbara
