/*
 * Hands out heap copies of text as C strings and keeps the address of each one until it comes back
 * to be freed. One mutex guards the set of addresses, so strings may be given and taken on
 * different threads.
 */
#include "platform/kestrune/string_ledger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nimbara::kestrune {

char* StringLedger::give(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) std::abort();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    std::lock_guard lock(mutex_);
    live_.insert(copy);
    return copy;
}

void StringLedger::take(char* text) {
    if (!text) return;
    {
        std::lock_guard lock(mutex_);
        // Erase and free share one lock: were the address freed first, malloc could hand it to a
        // concurrent give() while it was still listed.
        if (live_.erase(text) == 1) {
            std::free(text);
            return;
        }
    }
    std::fputs("kestrune: FreeString of a string that is not outstanding (freed twice?)\n", stderr);
    std::abort();
}

std::int64_t StringLedger::outstanding() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(live_.size());
}

void StringLedger::checkEmpty() const {
    const auto left = outstanding();
    if (left == 0) return;
    std::fprintf(stderr, "kestrune: %lld returned string(s) never freed with FreeString\n", static_cast<long long>(left));
    std::abort();
}

}  // namespace nimbara::kestrune
