#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace nimbara::test {

// Why the private namespace could not be made; empty when the program runs in one.
extern std::string g_namespaceUnavailable;

struct Output {
    int status = -1;
    std::string text;
};

// Runs a fixed command line of the test through the shell (test data only).
inline Output run(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out.text += buffer;
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace nimbara::test

#define NIMBARA_REQUIRE_PRIVATE_NETNS()                                             \
    do {                                                                            \
        if (!::nimbara::test::g_namespaceUnavailable.empty())                       \
            GTEST_SKIP() << ::nimbara::test::g_namespaceUnavailable;                \
    } while (0)
