#include "tests/e2e.h"

#include <gtest/gtest.h>

TEST(Usage, AnyArgumentPrintsTheUsageLineAndStartsNothing) {
    BlipRun r = run_blip({.script = "wait 10\n", .args = {"-x"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nBLIP - no usage options. Edit BLIP.CFG for more information\n"), std::string::npos) << r.out;
}
