// Systems without Linux namespaces: no private network and no accounts, so tests that need them
// skip with the reason.
#include "servers/HostingAccount.h"

namespace {
// The one reason every call in this file reports; PrivateNetworkProblem returns the same text, so
// a skipped test and a failed Start give the same words.
const char* const kWhy = "test servers need Linux namespaces";
}

// Never enters a network and always returns false. It fills *pWhy only when a pointer is given, so
// a caller that needs only the result may pass null.
bool EnterPrivateNetwork(std::string* pWhy)
{
    if (pWhy)
        *pWhy = kWhy;
    return false;
}

bool InPrivateNetwork()
{
    return false;
}

std::string PrivateNetworkProblem()
{
    return kWhy;
}

HostingAccount::HostingAccount(AccountOptions options) : m_options(std::move(options)) {}

HostingAccount::~HostingAccount() = default;

// Fails every time and sets m_error to the reason, so a test that starts an account stops with
// that reason instead of running with no servers.
bool HostingAccount::Start()
{
    m_error = kWhy;
    return false;
}

bool HostingAccount::ServeCertificate(Certificate)
{
    m_error = kWhy;
    return false;
}

std::string HostingAccount::SiteAddress() const
{
    return "http://" + m_options.address;
}

// These two still answer from the options, since they need no servers. m_user is never assigned in
// this file, so a non-chroot account gets "/home/" with nothing after it.
std::string HostingAccount::LoginFolder() const
{
    return m_options.chroot ? "/" : "/home/" + m_user;
}

std::string HostingAccount::LocalPath(const std::string&) const
{
    return {};
}

std::string HostingAccount::WebRoot() const
{
    return {};
}

std::vector<std::string> HostingAccount::Commands() const
{
    return {};
}

std::string HostingAccount::ProtocolLog() const
{
    return {};
}

void HostingAccount::DropConnections() {}

void HostingAccount::StopFtp() {}

std::vector<int> HostingAccount::Processes() const
{
    return {};
}

void HostingAccount::FreezeConnections(bool) {}

int HostingAccount::Mode(const std::string&) const
{
    // -1 means no mode could be read, as in the broker-backed build.
    return -1;
}

bool HostingAccount::SetMode(const std::string&, unsigned)
{
    return false;
}

bool HostingAccount::GiveToUser(const std::string&)
{
    return false;
}

bool HostingAccount::MakeUserFolder(const std::string&)
{
    return false;
}

bool HostingAccount::MakeLink(const std::string&, const std::string&)
{
    return false;
}
