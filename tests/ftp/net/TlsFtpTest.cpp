// The FTP layer over explicit TLS against the real vsftpd of a test hosting account, with the
// account's own test certificates (servers/TestCertificates.h).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ScratchPath.h"
#include "core/InstallerCore.h"
#include "ftp/FtpFileFind.h"
#include "ftp/InternetSession.h"
#include "servers/NetworkTest.h"
#include "support/ReadAll.h"

namespace fs = std::filesystem;

namespace {

// vsftpd with TLS presenting `certificate`; required for logins and data unless `optional`. Data
// connections must resume the control connection's TLS session (require_ssl_reuse).
AccountOptions TlsOptions(Certificate certificate = Certificate::CaSigned, bool required = true)
{
    AccountOptions options;
    options.web = false;
    options.tls = required ? Tls::Required : Tls::Optional;
    options.certificate = certificate;
    return options;
}

std::vector<std::string> Verbs(const HostingAccount& account)
{
    std::vector<std::string> out;
    for (const std::string& command : account.Commands())
        out.push_back(command.substr(0, command.find(' ')));
    return out;
}

bool Sent(const std::vector<std::string>& verbs, const std::string& verb)
{
    return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

std::vector<std::string> Names(CFtpConnection& c, const std::string& pattern)
{
    std::vector<std::string> names;
    CFtpFileFind find(&c);
    bool more = find.FindFile(pattern);
    while (more) {
        more = find.FindNextFile();
        names.push_back(find.GetFileName());
    }
    find.Close();
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class TlsFtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PRIVATE_NETWORK();
        m_session.SetTimeout(10);
    }

    // Opens with the given wish; the policy records the facts it was shown and answers `answer`.
    std::unique_ptr<CFtpConnection> Connect(const HostingAccount& account, FtpEncryption wish, bool passive,
                                            TlsDecision answer = TlsDecision::Trust)
    {
        m_session.SetFtpEncryption(wish, [this, answer](const TlsCertificateFacts& facts) {
            m_shown = facts;
            return answer;
        });
        return m_session.GetFtpConnection(account.Host(), account.User(), account.Password(),
                                          INTERNET_INVALID_PORT_NUMBER, passive);
    }

    // The text of the exception opening throws; empty when it opened.
    std::string Refusal(const HostingAccount& account, FtpEncryption wish, TlsDecision answer = TlsDecision::Trust)
    {
        try {
            Connect(account, wish, true, answer);
        } catch (const CInternetException& e) {
            return e.what();
        }
        return {};
    }

    CInternetSession m_session;
    std::optional<TlsCertificateFacts> m_shown;
};

// ---- Everything the installer does, encrypted -------------------------------------------------

class TlsFtpModes : public TlsFtp, public ::testing::WithParamInterface<bool> {};

// vsftpd refuses a data connection that does not resume the control connection's TLS session
// ("522 SSL connection failed: session reuse required"), so each transfer here proves the reuse.
TEST_P(TlsFtpModes, WorksWhollyEncrypted)
{
    const bool passive = GetParam();
    HostingAccount account(TlsOptions());
    START_ACCOUNT(account);
    const std::string fingerprint = account.Certificates().Fingerprint(Certificate::CaSigned);
    LogCapture log("tls.log");
    auto c = Connect(account, FtpEncryption::Required, passive);
    ASSERT_TRUE(c->GetCertificate());
    EXPECT_EQ(c->GetCertificate()->fingerprint, fingerprint);

    std::string login;
    ASSERT_TRUE(c->GetCurrentDirectory(login)) << c->GetLastResponseInfo();
    const std::string web = (login == "/" ? "" : login) + "/public_html";
    const std::vector<std::string> root = Names(*c, web + "/*");
    EXPECT_TRUE(Has(root, "apps") && Has(root, "index.html")) << c->GetLastResponseInfo();

    ASSERT_TRUE(c->SetCurrentDirectory(web)) << c->GetLastResponseInfo();
    ASSERT_TRUE(c->CreateDirectory("cgi")) << c->GetLastResponseInfo();
    ASSERT_TRUE(c->SetCurrentDirectory("cgi")) << c->GetLastResponseInfo();
    // Many TLS records, and bytes of every value.
    std::string binary;
    for (int i = 0; i < 300000; ++i)
        binary += static_cast<char>((i * 7 + i / 251) & 0xff);
    const std::string local = ScratchPath("big.bin");
    std::ofstream(local, std::ios::binary) << binary;
    ASSERT_TRUE(c->PutFile(local, "big.bin")) << c->GetLastResponseInfo();
    const std::string script = ScratchPath("setup.cgi");
    std::ofstream(script, std::ios::binary) << "#!/usr/bin/perl\r\nprint 1;\r\n";
    ASSERT_TRUE(c->PutFile(script, "setup.cgi", FTP_TRANSFER_TYPE_ASCII)) << c->GetLastResponseInfo();
    EXPECT_EQ(FtpCommand(c.get(), false, FTP_TRANSFER_TYPE_BINARY, "SITE chmod 755 setup.cgi", 1, nullptr), 1)
        << c->GetLastResponseInfo();

    EXPECT_TRUE(ReadAll(account.LocalPath(web + "/cgi/big.bin")) == binary);
    EXPECT_EQ(ReadAll(account.LocalPath(web + "/cgi/setup.cgi")), "#!/usr/bin/perl\nprint 1;\n");
    EXPECT_EQ(account.Mode(web + "/cgi/setup.cgi") & 0777, 0755);
    const std::vector<std::string> listed = Names(*c, web + "/cgi/*");
    EXPECT_TRUE(Has(listed, "big.bin") && Has(listed, "setup.cgi")) << c->GetLastResponseInfo();

    ASSERT_TRUE(c->Remove("big.bin")) << c->GetLastResponseInfo();
    EXPECT_FALSE(fs::exists(account.LocalPath(web + "/cgi/big.bin")));
    EXPECT_FALSE(Has(Names(*c, web + "/cgi/*"), "big.bin"));
    c->Close();

    const std::vector<std::string> verbs = Verbs(account);
    // Encrypted before the user name went out.
    const auto at = [&](const char* verb) { return std::find(verbs.begin(), verbs.end(), verb) - verbs.begin(); };
    ASSERT_TRUE(Sent(verbs, "AUTH") && Sent(verbs, "PBSZ") && Sent(verbs, "PROT") && Sent(verbs, "USER"));
    EXPECT_LT(at("AUTH"), at("PBSZ"));
    EXPECT_LT(at("PROT"), at("USER"));
    // The mode asked for held throughout: active never fell back to passive.
    EXPECT_EQ(Sent(verbs, "EPSV") || Sent(verbs, "PASV"), passive);
    EXPECT_EQ(Sent(verbs, "EPRT") || Sent(verbs, "PORT"), !passive);
    EXPECT_NE(log.Text().find("The FTP connection is encrypted with TLSv1."), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find(fingerprint), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DataConnections, TlsFtpModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "passive" : "active");
                         });

// ---- Data connections resume the control connection's session -----------------------------------

struct ReuseCase {
    const char* name;
    bool serverRequiresReuse;  // false: the server takes a full handshake too, so only the count tells
    bool passive;
};

void PrintTo(const ReuseCase& test, std::ostream* os)
{
    *os << test.name;
}

class TlsFtpReuse : public TlsFtp, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(TlsFtpReuse, EveryDataConnectionResumesTheSession)
{
    const ReuseCase& test = GetParam();
    AccountOptions options;
    options.web = false;
    options.tls = Tls::Required;
    if (!test.serverRequiresReuse)
        options.ftpConfig = {"require_ssl_reuse=NO"};
    HostingAccount account(options);
    START_ACCOUNT(account);
    m_session.SetTrustedCertificates(account.Certificates().CaFile());
    auto c = Connect(account, FtpEncryption::Required, test.passive);
    const TlsHandshakes opened = c->GetTlsHandshakes();
    EXPECT_EQ(opened.control, 1);
    EXPECT_EQ(opened.dataResumed + opened.dataFull, 0);

    EXPECT_TRUE(Has(Names(*c, "/public_html/*"), "apps")) << c->GetLastResponseInfo();
    const std::string text = ScratchPath("reuse.txt"), binary = ScratchPath("reuse.bin");
    std::ofstream(text, std::ios::binary) << "line\r\n";
    std::ofstream(binary, std::ios::binary) << std::string(100000, '\x5a');
    ASSERT_TRUE(c->PutFile(text, "/public_html/reuse.txt", FTP_TRANSFER_TYPE_ASCII)) << c->GetLastResponseInfo();
    ASSERT_TRUE(c->PutFile(binary, "/public_html/reuse.bin")) << c->GetLastResponseInfo();
    EXPECT_TRUE(Has(Names(*c, "/public_html/*"), "reuse.bin")) << c->GetLastResponseInfo();
    c->Close();

    int data = 0;
    for (const std::string& verb : Verbs(account))
        data += verb == "LIST" || verb == "STOR";
    EXPECT_EQ(data, 4);
    // Counted from what OpenSSL says of each handshake, and kept after the connection closed.
    const TlsHandshakes done = c->GetTlsHandshakes();
    EXPECT_EQ(done.control, 1);
    EXPECT_EQ(done.dataResumed, data);
    EXPECT_EQ(done.dataFull, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsFtpReuse,
                         ::testing::Values(ReuseCase{"reuse_required_active", true, false},
                                           ReuseCase{"reuse_optional_passive", false, true}),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

// ---- Abort while an encrypted call waits --------------------------------------------------------

// The time-out stays at a minute, so only the abort can end these calls in the test's time, and
// it says so.
TEST_F(TlsFtp, AbortEndsACommandWaitingForTheServer)
{
    HostingAccount account(TlsOptions());
    START_ACCOUNT(account);
    m_session.SetTimeout(60);
    auto c = Connect(account, FtpEncryption::Required, true);
    account.FreezeConnections(true);
    std::thread window([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c->Abort();
    });
    std::string dir;
    EXPECT_FALSE(c->GetCurrentDirectory(dir));
    window.join();
    account.FreezeConnections(false);
    EXPECT_EQ(c->GetLastResponseInfo(), "Connection aborted");
    EXPECT_FALSE(c->IsConnected());
}

// An encrypted upload that the server stopped taking halfway: the sockets' buffers fill and the
// upload waits to write. The local file is a pipe, so the test knows when the data connection
// carries data.
TEST_F(TlsFtp, AbortEndsAnUploadTheServerStoppedTaking)
{
#ifdef _WIN32
    GTEST_SKIP() << "the upload reads a FIFO to know when its data flows, and Windows has no FIFO";
#else
    HostingAccount account(TlsOptions());
    START_ACCOUNT(account);
    m_session.SetTimeout(60);
    auto c = Connect(account, FtpEncryption::Required, true);
    const std::string pipe = ScratchPath("upload.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> frozen{false};
    std::thread feeder([&] {
        const int fd = open(pipe.c_str(), O_WRONLY);
        const std::string chunk(1 << 20, 'x');
        const auto put = [&](int megabytes) {
            for (int i = 0; i < megabytes; ++i)
                if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                    return;  // the upload has ended and closed the pipe
        };
        put(4);  // taken only once the upload's data connection is up
        account.FreezeConnections(true);
        frozen = true;
        put(64);  // far more than the sockets' buffers hold
        close(fd);
    });
    std::thread window([&] {
        while (!frozen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        c->Abort();
    });
    EXPECT_FALSE(c->PutFile(pipe, "/public_html/stuck.bin"));
    window.join();
    feeder.join();
    account.FreezeConnections(false);
    EXPECT_EQ(c->GetLastResponseInfo(), "Connection aborted");
    EXPECT_FALSE(c->IsConnected());
#endif
}

// ---- The certificate put to the caller --------------------------------------------------------

// Which file of trusted authorities the session is given.
enum class Trust { System, Itself, Authority };

struct FactsCase {
    const char* name;
    Certificate certificate;
    Trust trust;
    const char* commonName;  // the subject's and, for a certificate the authority signed, the issuer's
    const char* issuerName;
    bool verified;
    const char* problem;     // a part of the reason, when not verified
};

void PrintTo(const FactsCase& test, std::ostream* os)
{
    *os << test.name;
}

class TlsFtpFacts : public TlsFtp, public ::testing::WithParamInterface<FactsCase> {};

TEST_P(TlsFtpFacts, AreShownBeforeTheLogin)
{
    const FactsCase& test = GetParam();
    HostingAccount account(TlsOptions(test.certificate));
    START_ACCOUNT(account);
    const TestCertificates& made = account.Certificates();
    if (test.trust == Trust::Itself)
        m_session.SetTrustedCertificates(made.CertFile(test.certificate));
    else if (test.trust == Trust::Authority)
        m_session.SetTrustedCertificates(made.CaFile());
    auto c = Connect(account, FtpEncryption::Required, true);
    ASSERT_TRUE(m_shown);
    const TlsCertificateFacts& facts = *m_shown;
    EXPECT_EQ(facts.fingerprint, made.Fingerprint(test.certificate));
    EXPECT_EQ(facts.host, "127.0.0.1");
    EXPECT_NE(facts.subject.find(std::string("CN=") + test.commonName), std::string::npos) << facts.subject;
    EXPECT_NE(facts.issuer.find(std::string("CN=") + test.issuerName), std::string::npos) << facts.issuer;
    EXPECT_EQ(facts.notAfter.size(), 19u) << facts.notAfter;
    EXPECT_LT(facts.notBefore, facts.notAfter);
    EXPECT_TRUE(facts.protocol == "TLSv1.3" || facts.protocol == "TLSv1.2") << facts.protocol;
    EXPECT_EQ(facts.verified, test.verified);
    if (test.verified)
        EXPECT_EQ(facts.problem, "");
    else
        EXPECT_NE(facts.problem.find(test.problem), std::string::npos) << facts.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsFtpFacts,
    ::testing::Values(
        FactsCase{"trusted", Certificate::SelfSigned, Trust::Itself, "localhost", "localhost", true, ""},
        FactsCase{"unknown", Certificate::SelfSigned, Trust::System, "localhost", "localhost", false, "self-signed"},
        // signed by an authority the system does not know
        FactsCase{"unlisted", Certificate::CaSigned, Trust::System, "localhost", "Kestrune Test Authority", false,
                  "local issuer"},
        // trusted, but made for another host
        FactsCase{"elsewhere", Certificate::WrongName, Trust::Authority, "other.invalid", "Kestrune Test Authority",
                  false, "mismatch"}),
    [](const ::testing::TestParamInfo<FactsCase>& info) { return std::string(info.param.name); });

// The test account's own certificates, with its authority trusted: a chain to a trusted authority,
// and dates and names checked.
struct VerdictCase {
    Certificate certificate;
    const char* problem;  // a part of the reason; empty: verified
};

void PrintTo(const VerdictCase& test, std::ostream* os)
{
    *os << CertificateName(test.certificate);
}

class TlsFtpVerdict : public TlsFtp, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(TlsFtpVerdict, UnderTheTrustedAuthority)
{
    AccountOptions options;
    options.web = false;
    options.tls = Tls::Required;
    options.certificate = GetParam().certificate;
    HostingAccount account(options);
    START_ACCOUNT(account);
    m_session.SetTrustedCertificates(account.Certificates().CaFile());
    auto c = Connect(account, FtpEncryption::Required, true);
    ASSERT_TRUE(m_shown);
    EXPECT_EQ(m_shown->fingerprint, account.Certificates().Fingerprint(GetParam().certificate));
    const std::string problem = GetParam().problem;
    EXPECT_EQ(m_shown->verified, problem.empty());
    if (problem.empty())
        EXPECT_EQ(m_shown->problem, "");
    else
        EXPECT_NE(m_shown->problem.find(problem), std::string::npos) << m_shown->problem;
}

INSTANTIATE_TEST_SUITE_P(AccountCertificates, TlsFtpVerdict,
                         ::testing::Values(VerdictCase{Certificate::CaSigned, ""},
                                           VerdictCase{Certificate::SelfSigned, "self-signed"},
                                           VerdictCase{Certificate::Expired, "expired"},
                                           VerdictCase{Certificate::WrongName, "mismatch"}),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                             std::string name = CertificateName(info.param.certificate);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Refusals before the login ----------------------------------------------------------------

TEST_F(TlsFtp, RefusedCertificateEndsTheConnectionBeforeTheLogin)
{
    HostingAccount account(TlsOptions(Certificate::SelfSigned));
    START_ACCOUNT(account);
    const std::string why = Refusal(account, FtpEncryption::Required, TlsDecision::Refuse);
    EXPECT_EQ(why, "The server's certificate is not trusted: self-signed certificate");
    ASSERT_TRUE(m_shown);
    const std::vector<std::string> verbs = Verbs(account);
    EXPECT_TRUE(Sent(verbs, "AUTH"));
    for (const char* verb : {"PBSZ", "PROT", "USER", "PASS", "QUIT"})
        EXPECT_FALSE(Sent(verbs, verb)) << verb;
}

TEST_F(TlsFtp, WithoutAPolicyOnlyAVerifiedCertificateIsTrusted)
{
    HostingAccount account(TlsOptions(Certificate::SelfSigned));
    START_ACCOUNT(account);
    const auto open = [&] {
        m_session.SetFtpEncryption(FtpEncryption::Required);
        try {
            return m_session.GetFtpConnection(account.Host(), account.User(), account.Password()) != nullptr;
        } catch (const CInternetException&) {
            return false;
        }
    };
    EXPECT_FALSE(open());
    EXPECT_FALSE(Sent(Verbs(account), "USER"));
    m_session.SetTrustedCertificates(account.Certificates().CertFile(Certificate::SelfSigned));
    EXPECT_TRUE(open());
}

// A server without TLS: refused before USER when encryption is required, used in the clear when it
// is only wanted if offered.
TEST_F(TlsFtp, ServerWithoutTls)
{
    AccountOptions options;
    options.web = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    const std::string why = Refusal(account, FtpEncryption::Required);
    EXPECT_EQ(why.rfind("The server does not offer encryption: ", 0), 0u) << why;
    EXPECT_TRUE(Sent(Verbs(account), "AUTH"));
    EXPECT_FALSE(Sent(Verbs(account), "USER"));

    auto c = Connect(account, FtpEncryption::IfOffered, true);
    EXPECT_EQ(c->GetCertificate(), nullptr);
    EXPECT_FALSE(m_shown);
    std::string login;
    EXPECT_TRUE(c->GetCurrentDirectory(login)) << c->GetLastResponseInfo();
}

// Without TLS on offer, "if offered" asks the plain policy before the user name goes: a no leaves
// the server before USER, a yes logs in.
TEST_F(TlsFtp, PlainFtpOnlyWithConsent)
{
    AccountOptions options;
    options.web = false;
    HostingAccount account(options);
    START_ACCOUNT(account);
    for (const bool consent : {false, true}) {
        SCOPED_TRACE(consent ? "consent" : "no consent");
        const std::size_t before = account.Commands().size();
        std::vector<std::string> asked;
        m_session.SetFtpEncryption(FtpEncryption::IfOffered, {}, [&](const std::string& reply) {
            asked.push_back(reply);
            return consent;
        });
        std::string why;
        std::unique_ptr<CFtpConnection> c;
        try {
            c = m_session.GetFtpConnection(account.Host(), account.User(), account.Password());
        } catch (const CInternetException& e) {
            why = e.what();
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("530 ", 0), 0u) << asked[0];  // vsftpd without TLS: AUTH refused
        const std::vector<std::string> all = Verbs(account);
        const std::vector<std::string> verbs(all.begin() + static_cast<long>(before), all.end());
        EXPECT_TRUE(Sent(verbs, "AUTH"));
        EXPECT_EQ(Sent(verbs, "USER"), consent);
        EXPECT_EQ(Sent(verbs, "PASS"), consent);
        if (consent) {
            ASSERT_NE(c, nullptr) << why;
            std::string login;
            EXPECT_TRUE(c->GetCurrentDirectory(login)) << c->GetLastResponseInfo();
            c->Close();
        } else {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(why, "The server does not offer encryption: " + asked[0]);
        }
    }
}

TEST_F(TlsFtp, PlainPolicyNotAskedWhenTlsIsOffered)
{
    HostingAccount secure(TlsOptions(Certificate::SelfSigned, false));
    START_ACCOUNT(secure);
    bool asked = false;
    m_session.SetFtpEncryption(
        FtpEncryption::IfOffered, [](const TlsCertificateFacts&) { return TlsDecision::Trust; },
        [&](const std::string&) { return asked = true; });
    EXPECT_NE(m_session.GetFtpConnection(secure.Host(), secure.User(), secure.Password())->GetCertificate(), nullptr);
    EXPECT_FALSE(asked);
}

// A server where TLS is optional: plain, as before, says not a word about TLS; "if offered" takes
// it.
TEST_F(TlsFtp, OptionalTlsTakenOnlyWhenWanted)
{
    HostingAccount account(TlsOptions(Certificate::CaSigned, false));
    START_ACCOUNT(account);
    auto plain = Connect(account, FtpEncryption::Plain, true);
    EXPECT_EQ(plain->GetCertificate(), nullptr);
    EXPECT_FALSE(Names(*plain, "/public_html/*").empty()) << plain->GetLastResponseInfo();
    plain->Close();
    EXPECT_FALSE(Sent(Verbs(account), "AUTH"));

    auto offered = Connect(account, FtpEncryption::IfOffered, true);
    ASSERT_NE(offered->GetCertificate(), nullptr);
    EXPECT_EQ(offered->GetCertificate()->fingerprint, account.Certificates().Fingerprint(Certificate::CaSigned));
    EXPECT_FALSE(Names(*offered, "/public_html/*").empty()) << offered->GetLastResponseInfo();
    EXPECT_TRUE(Sent(Verbs(account), "PROT"));
}

}  // namespace
