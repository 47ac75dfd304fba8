// For tests that start servers: they run only inside the private network that kestrune_netmain
// (or the window tests' main) enters, and skip with the reason elsewhere.
#pragma once
#include <gtest/gtest.h>

#include "servers/HostingAccount.h"

#define SKIP_WITHOUT_PRIVATE_NETWORK()                                                                     \
    do {                                                                                                   \
        if (!InPrivateNetwork())                                                                           \
            GTEST_SKIP() << "needs a private network: " << PrivateNetworkProblem();                        \
    } while (0)

// Starts `account` (a HostingAccount) or fails the test with the servers' own words.
#define START_ACCOUNT(account) ASSERT_TRUE((account).Start()) << (account).Error()
