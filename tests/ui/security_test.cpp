// The folder page's encrypted connections: the questions a certificate or a server without TLS
// raise, what is remembered of the answers, and what is refused outright, against the real vsftpd
// of a hosting account with TLS required, optional or off.
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FolderPageFixture.h"

namespace {

class SecurityTest : public FolderPageTest {
protected:
    void SetUp() override
    {
        FolderPageTest::SetUp();
        m_savedFactory = CFolderPage::s_sessionFactory;
    }
    void TearDown() override
    {
        CFolderPage::s_sessionFactory = m_savedFactory;
        FolderPageTest::TearDown();
    }

    // An account whose vsftpd speaks TLS (required unless told) with the given certificate.
    bool StartTlsAccount(Certificate certificate, Tls tls = Tls::Required)
    {
        AccountOptions options;
        options.tls = tls;
        options.certificate = certificate;
        return StartAccount(options);
    }

    // Sessions trust the account's test authority, as they would a public one.
    void TrustTestAuthority()
    {
        const std::string ca = account->Certificates().CaFile();
        CFolderPage::s_sessionFactory = [ca] {
            auto session = std::make_unique<CInternetSession>();
            session->SetTrustedCertificates(ca);
            return session;
        };
    }

    // Opens the wizard with host typed as the FTP host (the account's own by default) and goes to
    // the folder page; the dialogs it raises are answered by the caller's wxTEST_DIALOG.
    void Connect(const std::string& host = {})
    {
        OpenWizard(host);
        Press(ID_WIZNEXT);
    }
    // Closes the wizard, so that the next Connect opens a new connection.
    void Close()
    {
        wizard.DestroyWindow();
        PumpEvents(1);
    }

    bool Connected() const { return state.m_pConnection != nullptr; }
    std::string FolderText() const { return folder.GetDlgItemText(IDC_FOLDER_PATH); }
    bool Sent(const std::string& verb, std::size_t from = 0) const
    {
        const std::vector<std::string> commands = CommandsSince(from);
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& c) { return c.substr(0, c.find(' ')) == verb; });
    }
    std::optional<HostRecord> Record() { return hostTrust.Load(HostTrustKey(account->Host())); }
    bool Logged(const std::string& prefix) const
    {
        const std::vector<std::string> log = Log();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

private:
    std::function<std::unique_ptr<CInternetSession>()> m_savedFactory;
};

// A certificate valid under the trusted authorities goes without a word, and the connection is
// encrypted before the login; the host is remembered as one that speaks TLS.
TEST_F(SecurityTest, TrustedCertificateIsAcceptedSilently)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartTlsAccount(Certificate::CaSigned));
    TrustTestAuthority();
    Connect();
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Active(), IDD_FOLDER);
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    EXPECT_TRUE(Logged("The FTP connection is encrypted with TLSv1.2; server certificate SHA-256 " +
                       account->Certificates().Fingerprint(Certificate::CaSigned)));
    const std::vector<std::string> commands = CommandsSince(0);
    const auto at = [&](const std::string& verb) {
        return std::find_if(commands.begin(), commands.end(),
                            [&](const std::string& c) { return c.rfind(verb, 0) == 0; }) -
               commands.begin();
    };
    EXPECT_LT(at("PROT P"), at("USER"));
    ASSERT_TRUE(Record());
    EXPECT_TRUE(Record()->seenWithTls);
    EXPECT_FALSE(Record()->trusted);  // nothing to remember about a certificate that verifies
}

// What cannot be verified is shown and asked about: a yes connects, a no leaves the server before
// the login with no message besides the question.
struct DoubtfulCertificate {
    const char* name;
    Certificate certificate;
    bool trustAuthority;
    const char* problem;
};

void PrintTo(const DoubtfulCertificate& c, std::ostream* os)
{
    *os << c.name;
}

class SecurityDoubt : public SecurityTest, public ::testing::WithParamInterface<DoubtfulCertificate> {};

TEST_P(SecurityDoubt, IsAskedAndTheAnswerHolds)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const DoubtfulCertificate& c = GetParam();
    ASSERT_TRUE(StartTlsAccount(c.certificate));
    if (c.trustAuthority)
        TrustTestAuthority();
    const std::string fingerprint = account->Certificates().Fingerprint(c.certificate);

    SeenQuestion seen;
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDNO, false, &seen));
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Sent("USER"));
    EXPECT_FALSE(Sent("PBSZ"));
    EXPECT_EQ(seen.question, "The certificate of " + account->Host() + " cannot be verified: " + c.problem +
                                 ".\n\nDo you trust this certificate? Your password is sent only if you do.");
    for (const std::string& part : {"SHA-256 fingerprint: " + fingerprint, std::string("Subject: "),
                                    std::string("Issuer: "), std::string("Valid until: "),
                                    std::string("Problem: ") + c.problem})
        EXPECT_NE(seen.details.find(part), std::string::npos) << part << " in\n" << seen.details;
    EXPECT_EQ(seen.defaultId, IDYES);
    EXPECT_TRUE(seen.canRemember);
    EXPECT_EQ(FolderText(), "An FTP connection has not been established.");
    EXPECT_TRUE(Logged("The user did not trust the certificate of " + account->Host()));
    Close();

    const std::size_t before = account->Commands().size();
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES));
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(Sent("USER", before));
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    EXPECT_TRUE(Logged("The FTP connection is encrypted with TLSv1.2; server certificate SHA-256 " + fingerprint));
    Close();
    // Not remembered: asked again.
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES));
    EXPECT_TRUE(Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SecurityDoubt,
    ::testing::Values(DoubtfulCertificate{"self-signed", Certificate::SelfSigned, true, "self-signed certificate"},
                      DoubtfulCertificate{"expired", Certificate::Expired, true, "certificate has expired"},
                      DoubtfulCertificate{"name mismatch", Certificate::WrongName, true,
                                          "IP address mismatch"},
                      DoubtfulCertificate{"unknown authority", Certificate::CaSigned, false,
                                          "unable to get local issuer certificate"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// The time the user takes over the question does not count against the step's own time: the folders
// still load when the answer came after the whole of it.
TEST_F(SecurityTest, TimeTakenToAnswerIsNotTheServers)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartTlsAccount(Certificate::SelfSigned));
    const int saved = CFolderPage::s_nStepSeconds;
    CFolderPage::s_nStepSeconds = 3;
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES, false, nullptr, 4000));
    CFolderPage::s_nStepSeconds = saved;
    EXPECT_TRUE(Connected());
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    // The walk went on into public_html (out of time, it would stop there unlisted).
    const std::vector<std::string> inside = Children(Find("/public_html"));
    EXPECT_NE(std::find(inside.begin(), inside.end(), "apps"), inside.end()) << inside.size();
}

// A self-signed certificate trusted and remembered is not asked about again; once the host shows
// another one the user is warned, "No" the default, and a no keeps the old trust.
TEST_F(SecurityTest, RememberedCertificateAndAChangedOne)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartTlsAccount(Certificate::SelfSigned));
    const std::string trusted = account->Certificates().Fingerprint(Certificate::SelfSigned);
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES, true));
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(Record());
    EXPECT_TRUE(Record()->trusted);
    EXPECT_EQ(Record()->fingerprint, trusted);
    Close();

    Connect();  // no dialog expected: an unexpected one fails the test
    EXPECT_TRUE(Connected());
    Close();

    ASSERT_TRUE(account->ServeCertificate(Certificate::WrongName)) << account->Error();
    const std::size_t before = account->Commands().size();
    SeenQuestion seen;
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDNO, true, &seen));
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Sent("USER", before));
    EXPECT_EQ(seen.question.rfind("WARNING: the certificate of " + account->Host() +
                                      " is not the one you chose to trust before.",
                                  0),
              0u)
        << seen.question;
    EXPECT_NE(seen.details.find(account->Certificates().Fingerprint(Certificate::WrongName)), std::string::npos);
    EXPECT_EQ(seen.defaultId, IDNO);
    ASSERT_TRUE(Record());
    EXPECT_EQ(Record()->fingerprint, trusted);
    EXPECT_TRUE(Record()->trusted);
    Close();

    // Trusting the new one, remembered, replaces the old.
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_CERTIFICATE, IDYES, true));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Record()->fingerprint, account->Certificates().Fingerprint(Certificate::WrongName));
}

// A server without TLS: nothing but AUTH goes to it before the user consents; a no ends there, a
// yes logs in, a remembered yes is not asked again.
TEST_F(SecurityTest, PlainFtpOnlyWithConsent)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.tls = Tls::None;
    account = std::make_unique<HostingAccount>(options);
    ASSERT_TRUE(account->Start()) << account->Error();

    SeenQuestion seen;
    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_PLAIN_FTP, IDNO, true, &seen));
    EXPECT_FALSE(Connected());
    EXPECT_TRUE(Sent("AUTH"));
    EXPECT_FALSE(Sent("USER"));
    EXPECT_EQ(seen.question, account->Host() +
                                 ": the server does not support encrypted connections; your password and files would "
                                 "be sent unencrypted.\n\nDo you want to connect without encryption?");
    EXPECT_EQ(seen.defaultId, IDNO);
    EXPECT_FALSE(Record());  // a no is never kept
    EXPECT_EQ(FolderText(), "An FTP connection has not been established.");
    Close();

    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_PLAIN_FTP, IDYES));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(state.m_strFolderPath, "/public_html/");
    EXPECT_FALSE(Record());
    Close();

    wxTEST_DIALOG(Connect(), ExpectSecurityQuestion(IDD_PLAIN_FTP, IDYES, true));
    EXPECT_TRUE(Connected());
    ASSERT_TRUE(Record());
    EXPECT_TRUE(Record()->plainAllowed);
    Close();

    Connect();
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(Logged("The user chose to connect to " + account->Host() + " without encryption"));
}

// A server where TLS is optional is used encrypted, without a question about plain FTP.
TEST_F(SecurityTest, OptionalTlsIsTaken)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartTlsAccount(Certificate::CaSigned, Tls::Optional));
    TrustTestAuthority();
    Connect();
    ASSERT_TRUE(Connected());
    ASSERT_NE(state.m_pConnection->GetCertificate(), nullptr);
    EXPECT_TRUE(Sent("PROT"));
}

// A host once seen with TLS that offers none now is refused as an attack, whatever was consented to
// before; "ftps://" refuses any server without TLS before the login.
TEST_F(SecurityTest, DowngradeAndDemandedEncryptionAreRefused)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    AccountOptions options;
    options.tls = Tls::None;
    account = std::make_unique<HostingAccount>(options);
    ASSERT_TRUE(account->Start()) << account->Error();

    // "ftps://": required, so never asked about.
    wxTEST_DIALOG(Connect("ftps://" + account->Host()),
                  ExpectMessage("The server does not offer encryption: 530 Please login with USER and PASS."));
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Sent("USER"));
    Close();

    HostRecord seenWithTls;
    seenWithTls.seenWithTls = true;
    seenWithTls.plainAllowed = true;
    ASSERT_TRUE(hostTrust.Save(HostTrustKey(account->Host()), seenWithTls));
    wxTEST_DIALOG(Connect(), ExpectMessage(account->Host() +
                                           " offered encrypted connections before and does not offer them now. "
                                           "Someone may be interfering with the connection, so it was closed and "
                                           "your password was not sent."));
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(Sent("USER"));
    EXPECT_TRUE(Logged(account->Host() + " did not offer encryption (530 Please login with USER and PASS.) although "
                                         "it did before: the connection was refused"));
}

// "ftps://" with a server that speaks TLS connects encrypted as a bare host does.
TEST_F(SecurityTest, FtpsAddressWithTls)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartTlsAccount(Certificate::CaSigned, Tls::Optional));
    TrustTestAuthority();
    Connect("ftps://" + account->Host() + "/public_html/apps");
    ASSERT_TRUE(Connected());
    EXPECT_NE(state.m_pConnection->GetCertificate(), nullptr);
    EXPECT_EQ(state.m_strFolderPath, "/public_html/apps/");
}

} // namespace
