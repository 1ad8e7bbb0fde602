#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Body of POST /bonus: the bonus to claim ("welcome_bonus", "refer_bonus").
struct BonusClaimRequest {
    QString name;

    Json toJson() const;  // "name"
};

}  // namespace nimbara
