// The tests of the real network backend and the path monitor change interfaces,
// addresses, routes and rules. They run only inside a network namespace of their
// own, which this program makes before anything else (so every thread it starts is
// inside it); where that cannot be done each test reports itself skipped.
#include "extension/network/netns/netns_support.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace nimbara::test {
std::string g_namespaceUnavailable;
}

int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0)
        nimbara::test::g_namespaceUnavailable = std::string("cannot make a network namespace: ") + std::strerror(errno);
    else if (nimbara::test::run("ip link set lo up").status != 0)
        nimbara::test::g_namespaceUnavailable = "the ip tool (iproute2) is not available";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
