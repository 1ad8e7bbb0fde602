/*
 * Checks scripts of failures: entries split by semicolons, each a call name with an optional count
 * and text, which next hands out call by call until a count is used up.
 */
#include "platform/kestrune/failure_script.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace nimbara::kestrune {
namespace {

TEST(FailureScriptTest, CountsTextsAndDefaults) {
    auto script = FailureScript::parse("ServiceStart:2=busy;NewService=-;Setup");
    EXPECT_EQ(script.next("ServiceStart")->text, "busy");
    EXPECT_EQ(script.next("ServiceStart")->text, "busy");
    EXPECT_FALSE(script.next("ServiceStart"));
    // A dash fails without a text, so next returns a value whose text is nullopt; with no count it
    // does not run out.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(script.next("NewService")->text, std::nullopt);
    EXPECT_EQ(script.next("Setup")->text, "Setup failed (scripted)");
    EXPECT_FALSE(script.next("ServiceClose"));
}

TEST(FailureScriptTest, EmptyScriptFailsNothingAndMalformedOnesAreRefused) {
    EXPECT_FALSE(FailureScript::parse("").next("Setup"));
    EXPECT_FALSE(FailureScript::parse(";;").next("Setup"));
    for (const char* bad : {"Nope", "Setup:0", "Setup:x=y", "Setup:-1"})
        EXPECT_THROW(FailureScript::parse(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace nimbara::kestrune
