/*
 * Filters legal documents down to those with both texts filled in, and runs one fetch that ends in
 * either the fresh documents or the cached ones. The two list functions share the same
 * completeness test and differ in how they treat an item that is not an object. The fetch turns a
 * refused answer into a thrown error, so refusals, exceptions from the request and exceptions from
 * the save all end in the same fallback.
 */
#include "app/account/state/legal_documents.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace nimbara {

namespace {

bool isTextNotBlank(const Json& document, const char* key) {
    const auto found = document.find(key);
    // The type check comes first because get<std::string>() throws on a null or a number.
    if (found == document.end() || !found->is_string()) return false;
    return !QString::fromStdString(found->get<std::string>()).trimmed().isEmpty();
}

}  // namespace

bool isCompleteLegalDocument(const Json& document) {
    return document.is_object() && isTextNotBlank(document, "user_agreement") &&
           isTextNotBlank(document, "privacy_policy");
}

Json completeLegalDocuments(const Json& value) {
    Json out = Json::array();
    if (!value.is_array()) return out;
    for (const Json& item : value)
        if (isCompleteLegalDocument(item)) out.push_back(item);
    return out;
}

Json parseLegalDocumentList(const Json& value) {
    Json out = Json::array();
    if (!value.is_array()) return out;
    for (const Json& item : value) {
        if (!item.is_object()) throw std::invalid_argument("A legal document is not an object");
        if (isCompleteLegalDocument(item)) out.push_back(item);
    }
    return out;
}

QCoro::Task<Json> fetchLegalDocumentsOrCached(Json cached, std::function<QCoro::Task<Json>()> fetch,
                                              std::function<void(const std::exception&)> onError,
                                              std::function<QCoro::Task<bool>(Json)> save) {
    try {
        auto call = fetch();
        const Json answer = co_await std::move(call);
        Json documents = Json::array();
        if (answer.is_object()) {
            const auto data = answer.find("data");
            if (data != answer.end() && data->is_object()) {
                const auto legals = data->find("legals");
                if (legals != data->end()) documents = completeLegalDocuments(*legals);
            }
        }
        // The default iterator only fills the place for a non-object answer; the next line tests
        // is_object() first, so it is never compared or read.
        const auto code = answer.is_object() ? answer.find("code") : Json::const_iterator();
        const bool taken = answer.is_object() && code != answer.end() && code->is_number_integer() && *code == 0;
        if (taken && !documents.empty()) {
            if (save) {
                // An exception from save lands in the catch below and gives the cached list even
                // though the fetch succeeded.
                auto saving = save(documents);
                co_await std::move(saving);
            }
            co_return documents;
        }
        // A code 0 answer whose documents are all incomplete also gets here, so its own message,
        // if any, becomes the error text.
        std::string message = "Invalid legal response";
        if (answer.is_object()) {
            const auto text = answer.find("message");
            if (text != answer.end() && text->is_string() && !text->get<std::string>().empty())
                message = text->get<std::string>();
        }
        throw std::runtime_error(message);
    } catch (const std::exception& error) {
        if (onError) onError(error);
    }
    co_return cached;
}

}  // namespace nimbara
