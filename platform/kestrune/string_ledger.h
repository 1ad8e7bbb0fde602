#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace nimbara::kestrune {

// Every string the engine hands out, until the caller frees it. Freeing one twice
// (or one the engine never gave) aborts at once; one never freed aborts at exit.
class StringLedger {
public:
    char* give(std::string_view text);
    void take(char* text);
    std::int64_t outstanding() const;
    // Aborts when strings are still out; run at process exit.
    void checkEmpty() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<const char*> live_;
};

}  // namespace nimbara::kestrune
