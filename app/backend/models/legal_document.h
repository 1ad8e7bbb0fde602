#pragma once

#include "app/backend/envelope/api_response.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// The service's legal texts (GET /public/legal). Shown as plain text only.
struct LegalDocument {
    std::optional<Json> id;  // any JSON value, as it came
    QString hash;
    QString userAgreement;
    QString privacyPolicy;
    QDateTime createdAt;
    QDateTime updatedAt;

    static LegalDocument parse(const Json& map);
    // "id" (null when absent), "hash", "user_agreement", "privacy_policy",
    // "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
