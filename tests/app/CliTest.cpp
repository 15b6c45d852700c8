// The program as a user meets it: commands, exit statuses, messages.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {
std::string Tarnwick() { return (BinaryDir() / "bin" / "tarnwick").string(); }
} // namespace

TEST(Cli, VersionAndUsage) {
    std::string out, err;
    EXPECT_EQ(RunCommand(Tarnwick() + " version", &out, &err), 0);
    EXPECT_EQ(out, "tarnwick 2.0.1.0\n");
    // No command at all is a usage error, not a silent success.
    EXPECT_NE(RunCommand(Tarnwick(), &out, &err), 0);
    EXPECT_NE(RunCommand(Tarnwick() + " no-such-command", &out, &err), 0);
}
