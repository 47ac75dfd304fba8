// Windows (under Wine on the Linux machine that has the servers): the account is made and held by
// the broker that tests/windows/in-private-network starts in the private network the test program
// runs in (hosting-account --serve, its address in KESTRUNE_ACCOUNT_BROKER); each account is one
// connection to it. The account's files are reached through Wine's Z: drive, which is "/".
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "servers/AccountWire.h"
#include "servers/HostingAccount.h"

namespace {

// The variable holds "address:port", and ConnectBroker accepts only an IPv4 loopback address.
const char* const kBrokerVariable = "KESTRUNE_ACCOUNT_BROKER";
// Starting an account takes a second or two; a machine under load may take much longer.
constexpr DWORD kAnswerTimeoutMs = 120000;

// Set only by EnterPrivateNetwork. The problem text starts as a reason of its own, so a test that
// checks InPrivateNetwork before any call to EnterPrivateNetwork still skips with an explanation.
bool g_inPrivateNetwork = false;
std::string g_networkProblem = "EnterPrivateNetwork() was not called in this process";

// WSAGetLastError is kept per thread, so this must be called right after the failing call and
// before any other socket call.
std::string SocketError(const char* what)
{
    return std::string(what) + " failed (Winsock error " + std::to_string(WSAGetLastError()) + ")";
}

// A connection to the broker, or INVALID_SOCKET with the reason.
SOCKET ConnectBroker(std::string& why)
{
    // A function-local static, so WSAStartup runs once per process, on the first connection, and
    // its result is kept for every later call.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const char* address = std::getenv(kBrokerVariable);
    if (!address || !*address) {
        why = std::string(kBrokerVariable) +
              " is not set: run the test program through tests/windows/in-private-network as root";
        return INVALID_SOCKET;
    }
    if (!started) {
        why = "Windows sockets did not start";
        return INVALID_SOCKET;
    }
    const std::string text = address;
    const std::size_t colon = text.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (colon == std::string::npos || inet_pton(AF_INET, text.substr(0, colon).c_str(), &sa.sin_addr) != 1 ||
        (ntohl(sa.sin_addr.s_addr) >> 24) != 127) {
        why = std::string(kBrokerVariable) + "=" + text + " is not a loopback address and port";
        return INVALID_SOCKET;
    }
    sa.sin_port = htons(static_cast<u_short>(std::atoi(text.c_str() + colon + 1)));
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        why = SocketError("socket");
        return s;
    }
    const DWORD timeout = kAnswerTimeoutMs;
    // Makes recv in Exchange give up after 120 s instead of blocking forever on a stuck broker.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        why = SocketError(("connecting to the account broker at " + text).c_str());
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// One request and answer. `pending` holds bytes already read but not yet parsed; it belongs to the
// connection, so it must be the same string on every call for that socket.
bool Exchange(SOCKET s, std::string& pending, const std::vector<std::string>& request,
              std::vector<std::string>& answer, std::string& why)
{
    const std::string bytes = accountwire::Encode(request);
    // send may take only part of the buffer, so the loop resends the rest until every byte has
    // gone.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            why = SocketError("sending to the account broker");
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    bool bad = false;
    // TakeMessage succeeds once `pending` holds a whole message. When it sets `bad`, recv is
    // skipped and n is forced to 0, so the error branch picks the "garbled" reason.
    while (!accountwire::TakeMessage(pending, answer, bad)) {
        char chunk[65536];
        const int n = bad ? 0 : recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) {
            why = bad ? "the account broker's answer is garbled" : n == 0 ? "the account broker closed the connection"
                                                                          : SocketError("reading the account broker's answer");
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
    // The first field must be the OK word. On a refusal the second field is the broker's own
    // reason; without one, the reason names the request's first word, e.g. "the account broker
    // refused \"ping\"".
    if (answer.empty() || answer[0] != accountwire::kOk) {
        why = answer.size() > 1 ? answer[1] : "the account broker refused \"" + request[0] + "\"";
        return false;
    }
    // Drops the status field, so callers see only the data fields.
    answer.erase(answer.begin());
    return true;
}

// A Linux path as Windows programs under Wine reach it.
std::string ThroughDriveZ(const std::string& unixPath)
{
    // For example, "/tmp/acct/www" becomes "Z:\tmp\acct\www".
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

// A successful ping is cached for the process. A failure leaves the flag false, so a later call
// tries again. The ping connection is closed here; each account opens its own.
bool EnterPrivateNetwork(std::string* pWhy)
{
    if (g_inPrivateNetwork)
        return true;
    std::string why;
    const SOCKET s = ConnectBroker(why);
    if (s != INVALID_SOCKET) {
        std::string pending;
        std::vector<std::string> answer;
        g_inPrivateNetwork = Exchange(s, pending, {accountwire::kPing}, answer, why);
        closesocket(s);
    }
    g_networkProblem = g_inPrivateNetwork ? std::string() : why;
    if (pWhy)
        *pWhy = g_networkProblem;
    return g_inPrivateNetwork;
}

bool InPrivateNetwork()
{
    return g_inPrivateNetwork;
}

std::string PrivateNetworkProblem()
{
    return g_networkProblem;
}

HostingAccount::HostingAccount(AccountOptions options) : m_options(std::move(options)) {}

HostingAccount::~HostingAccount()
{
    // As on Linux, the account is gone (its servers stopped, its ports free) once the destructor
    // returns: the broker answers "end" only then. Closing the connection would end it too, later.
    if (m_broker != INVALID_SOCKET) {
        Ask({"end"});
        closesocket(static_cast<SOCKET>(m_broker));
    }
}

// Const, yet it reads from the connection and advances m_pending. Without a connection it fails
// with "the account was not started". *answer is replaced even on failure, so callers test the
// result before reading it.
bool HostingAccount::Ask(const std::vector<std::string>& request, std::vector<std::string>* answer,
                         std::string* why) const
{
    std::vector<std::string> fields;
    std::string problem = "the account was not started";
    const bool ok = m_broker != INVALID_SOCKET &&
                    Exchange(static_cast<SOCKET>(m_broker), m_pending, request, fields, problem);
    if (answer)
        *answer = std::move(fields);
    if (!ok && why)
        *why = problem;
    return ok;
}

// m_started is set before connecting, so a Start that fails cannot be retried on the same object.
bool HostingAccount::Start()
{
    if (m_started) {
        m_error = "the account was started already";
        return false;
    }
    m_started = true;
    const SOCKET s = ConnectBroker(m_error);
    if (s == INVALID_SOCKET)
        return false;
    m_broker = s;
    std::vector<std::string> facts;
    // The broker's facts come in this order: user, password, base folder, uid, FTP pid, web pid.
    // Fewer than six count as failure, and the socket is dropped, so later requests report "not
    // started".
    if (!Ask(accountwire::StartRequest(m_options), &facts, &m_error) || facts.size() < 6) {
        if (m_error.empty())
            m_error = "the account broker's answer lacks the account's facts";
        closesocket(s);
        m_broker = INVALID_SOCKET;
        return false;
    }
    m_user = facts[0];
    m_password = facts[1];
    m_base = ThroughDriveZ(facts[2]);
    // std::stoul and std::stoi throw if the broker sends a field that is not a number.
    m_uid = static_cast<unsigned>(std::stoul(facts[3]));
    m_ftp.pid = std::stoi(facts[4]);
    m_web.pid = std::stoi(facts[5]);
    // Certificates are fetched only for TLS accounts. The answer is the folder, then one
    // fingerprint per certificate in kAllCertificates order, so five fields in all. On failure
    // here the connection stays open, and the destructor still ends the account.
    if (m_options.tls != Tls::None) {
        std::vector<std::string> made;
        if (!Ask({"certificates"}, &made, &m_error) || made.size() < 1 + std::size(kAllCertificates)) {
            if (m_error.empty())
                m_error = "the account broker's answer lacks the certificates";
            return false;
        }
        m_certificates.m_folder = ThroughDriveZ(made[0]);
        for (std::size_t i = 0; i < std::size(kAllCertificates); ++i)
            m_certificates.m_fingerprints[i] = made[1 + i];
    }
    return true;
}

std::string HostingAccount::SiteAddress() const
{
    return "http://" + m_options.address;
}

std::string HostingAccount::LoginFolder() const
{
    return m_options.chroot ? "/" : "/home/" + m_user;
}

// The broker maps the FTP path to its Linux path, which is then turned into a Z: path. An empty
// string means the request failed.
std::string HostingAccount::LocalPath(const std::string& ftpPath) const
{
    std::vector<std::string> answer;
    return Ask({"path", ftpPath}, &answer) && !answer.empty() ? ThroughDriveZ(answer[0]) : std::string();
}

std::string HostingAccount::WebRoot() const
{
    std::vector<std::string> answer;
    return Ask({"webroot"}, &answer) && !answer.empty() ? ThroughDriveZ(answer[0]) : std::string();
}

std::vector<std::string> HostingAccount::Commands() const
{
    std::vector<std::string> answer;
    Ask({"commands"}, &answer);
    return answer;
}

std::string HostingAccount::ProtocolLog() const
{
    std::vector<std::string> answer;
    return Ask({"log"}, &answer) && !answer.empty() ? answer[0] : std::string();
}

void HostingAccount::DropConnections()
{
    Ask({"drop"});
}

void HostingAccount::FreezeConnections(bool frozen)
{
    Ask({"freeze", frozen ? "1" : "0"});
}

// The broker answers with the current FTP and web pids. They are updated only when both arrive.
void HostingAccount::StopFtp()
{
    std::vector<std::string> answer;
    if (Ask({"stopftp"}, &answer) && answer.size() >= 2) {
        m_ftp.pid = std::stoi(answer[0]);
        m_web.pid = std::stoi(answer[1]);
    }
}

// The broker answers with the pids of the servers now running. The chosen certificate is recorded
// in the options only on success.
bool HostingAccount::ServeCertificate(Certificate certificate)
{
    std::vector<std::string> answer;
    if (!Ask({"certificate", CertificateName(certificate)}, &answer, &m_error) || answer.size() < 2)
        return false;
    m_options.certificate = certificate;
    m_ftp.pid = std::stoi(answer[0]);
    m_web.pid = std::stoi(answer[1]);
    return true;
}

// Each answer field is one pid; a field that is not a number makes std::stoi throw.
std::vector<int> HostingAccount::Processes() const
{
    std::vector<std::string> answer;
    Ask({"processes"}, &answer);
    std::vector<int> pids;
    for (const std::string& pid : answer)
        pids.push_back(std::stoi(pid));
    return pids;
}

int HostingAccount::Mode(const std::string& ftpPath) const
{
    std::vector<std::string> answer;
    return Ask({"mode", ftpPath}, &answer) && !answer.empty() ? std::stoi(answer[0]) : -1;
}

bool HostingAccount::SetMode(const std::string& ftpPath, unsigned mode)
{
    char octal[16];
    // The mode travels as octal text, e.g. 0644 (decimal 420) is sent as "644".
    std::snprintf(octal, sizeof octal, "%o", mode);
    return Ask({"setmode", ftpPath, octal});
}

bool HostingAccount::GiveToUser(const std::string& ftpPath)
{
    return Ask({"give", ftpPath});
}

bool HostingAccount::MakeUserFolder(const std::string& ftpPath)
{
    return Ask({"mkdir", ftpPath});
}

bool HostingAccount::MakeLink(const std::string& ftpPath, const std::string& target)
{
    return Ask({"link", ftpPath, target});
}
