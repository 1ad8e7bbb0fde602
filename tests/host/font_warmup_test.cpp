#include "host/font_warmup.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

// The helper thread waits for the application object; a start-up that ends before
// there is one must not leave the process waiting on it.
TEST(FontWarmup, EndsWithoutTheApplicationBeingReady) {
    FontWarmup warmup;
}

TEST(FontWarmup, FillsTheFontDatabaseOnceTheApplicationIsReady) {
    FontWarmup warmup;
    warmup.applicationReady();
    warmup.finish();
    warmup.finish();  // a second wait finds nothing to wait for
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
}  // namespace nimbara
