// A test hosting account with an FTP connection logged in to it, as the folder page makes one.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "ftp/InternetSession.h"
#include "servers/HostingAccount.h"

// Starts a fresh account (dropping the connection and the account held before) and logs in to its
// vsftpd. False, with the test failed in the servers' or the client's words, when either fails.
inline bool StartAndLogIn(const AccountOptions& options, std::unique_ptr<HostingAccount>& account,
                          std::unique_ptr<CInternetSession>& session, std::shared_ptr<CFtpConnection>& connection)
{
    connection.reset();
    session.reset();
    account = std::make_unique<HostingAccount>(options);
    if (!account->Start()) {
        ADD_FAILURE() << account->Error();
        return false;
    }
    session = std::make_unique<CInternetSession>();
    try {
        connection = session->GetFtpConnection(account->Host(), account->User(), account->Password());
    } catch (const CInternetException& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    return true;
}
