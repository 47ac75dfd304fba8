// Test entry point for tests that start servers: the process enters a network namespace of its own
// before anything else, so that every test binary has ports 21 and 80 of 127.0.0.1 to itself.
#include <gtest/gtest.h>

#include "servers/HostingAccount.h"

int main(int argc, char** argv)
{
    // Must come before gtest or anything else that could start a thread; failing is fine here,
    // the tests that need it skip with the reason.
    EnterPrivateNetwork();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
