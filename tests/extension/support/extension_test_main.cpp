// Hollowgate's tests run on a core application (no widgets), in UTC, so the log's
// time stamps are fixed; the stand-in engine leaves the test's standard error alone.
#include "platform/kestrune/stand_in_control.h"
#include "extension/support/test_dir.h"

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    KestruneStandInSetStderrRedirect(0);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(nimbara::test::processDir(), ignored);
    return status;
}
