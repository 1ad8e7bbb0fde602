#pragma once

#include "app/backend/envelope/json.h"

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

// The legal documents in their map form {"id", "hash", "user_agreement",
// "privacy_policy", "created_at", "updated_at"}. Only complete documents (both texts
// JSON strings that are not blank) are kept, saved and shown; their texts untrimmed.
namespace nimbara {

bool isCompleteLegalDocument(const Json& document);

// The complete object items of a list, in order; an empty list for any other value.
Json completeLegalDocuments(const Json& value);

// Every item of a list as a document map, keeping the complete ones; an empty list
// for any other value. An item that is not an object throws.
Json parseLegalDocumentList(const Json& value);

// One synchronisation: the fetched complete documents, saved before they are given;
// on any failure (a refused or incomplete answer, an error of the fetch or of the
// save) `onError` is told and `cached` is given instead.
QCoro::Task<Json> fetchLegalDocumentsOrCached(Json cached, std::function<QCoro::Task<Json>()> fetch,
                                              std::function<void(const std::exception&)> onError,
                                              std::function<QCoro::Task<bool>(Json)> save);

}  // namespace nimbara
