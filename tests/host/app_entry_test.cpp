/*
 * Runs the app's entry point against a host that answers the packaging question in six ways, and
 * checks the flag that results. Each round points the preferences at a fresh directory, registers
 * the host's handler and only then awaits appMain, which must leave preferences open and a root
 * view set.
 */
#include "app/shell/app_main.h"
#include "app/shell/startup_trace.h"

#include "platform/seams/preferences.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace nimbara;

namespace {
// The host's side of the core channel, answering the packaging question with `answer`.
void serveDistribution(Engine& engine, std::optional<EncodableValue> answer) {
    const MethodChannel core(engine.hostMessenger(), QStringLiteral("com.torvane.nimbara/core"));
    if (!answer) return;  // no handler at all
    // The handler outlives this function, so it holds its own copy of the answer.
    core.setMethodCallHandler([answer](const MethodCall& call, MethodReply reply) {
        if (call.method != QLatin1String("getDistributionChannel")) return reply.notImplemented();
        // The text "<error>" is a marker: it becomes an error reply and is never sent as a value.
        if (answer->asString() == QStringLiteral("<error>")) return reply.error("BROKEN", "broken");
        reply.success(*answer);
    });
}
}  // namespace

TEST(AppEntry, DistributionFlagAndStartUpOrder) {
    struct Case {
        const char* name;
        std::optional<EncodableValue> answer;
        bool direct;
    };
    // Only the exact text "direct" sets the flag; "Direct", null, an error and a missing handler
    // all leave it false.
    const Case cases[] = {
        {"direct", EncodableValue(QStringLiteral("direct")), true},
        {"appstore", EncodableValue(QStringLiteral("appstore")), false},
        {"other text", EncodableValue(QStringLiteral("Direct")), false},
        {"null", EncodableValue(nullptr), false},
        {"platform error", EncodableValue(QStringLiteral("<error>")), false},
        {"no handler", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir prefs;
        Preferences::resetForTesting(prefs.path());
        Engine engine;
        serveDistribution(engine, c.answer);
        test::await(appMain(engine));
        EXPECT_EQ(isDirectDistribution(), c.direct);
        EXPECT_TRUE(Preferences::openedInstance());
        ASSERT_TRUE(engine.rootView());
        // "main()" first, then "storage ready".
        const auto marks = StartupTrace::marks();
        ASSERT_TRUE(marks.count("main()") && marks.count("storage ready"));
        // Equal marks pass, since both steps may fall on the same clock reading.
        EXPECT_LE(marks.at("main()"), marks.at("storage ready"));
    }
    Preferences::resetForTesting({});
}
