// The account's FTP server with TLS: what it refuses in clear in each mode, the certificate it
// presents (seen by the openssl program's client), and what the wire recorder sees in clear.
#include <algorithm>
#include <random>
#include <sstream>

#include "servers/NetworkTest.h"
#include "servers/WireCapture.h"
#include "servers/selftest/Clients.h"

namespace {

// A session with the account as OverTls() sees it, and the fingerprint of the certificate the
// server presented.
struct SeenSession : TlsSession {
    // Empty when TlsFingerprint finds no certificate in the output.
    std::string fingerprint;
};

// OverTls's result is assigned into the base part of s, and the fingerprint is then taken from the
// first certificate in the openssl client's printed output.
SeenSession Session(const HostingAccount& account, const std::string& commands = {})
{
    SeenSession s;
    static_cast<TlsSession&>(s) = OverTls(account.Host(), account.Certificates().CaFile(), commands);
    s.fingerprint = TlsFingerprint(s.output);
    return s;
}

// Lines end in a bare newline. OverTls appends "QUIT\n", and s_client's -crlf option sends each
// line with CRLF as FTP expects.
std::string LoginCommands(const HostingAccount& account)
{
    return "USER " + account.User() + "\nPASS " + account.Password() + "\n";
}

// The web server is switched off, so only the FTP side with the given TLS mode and certificate
// starts.
AccountOptions FtpOnly(Tls tls, Certificate certificate = Certificate::CaSigned)
{
    AccountOptions options;
    options.web = false;
    options.tls = tls;
    options.certificate = certificate;
    return options;
}

} // namespace

// userReply is the whole reply line expected to a USER sent in clear, and authTlsCode is the code
// expected to AUTH TLS on a new connection.
struct ModeCase {
    const char* name;
    Tls tls;
    std::string userReply;  // to USER sent in clear
    int authTlsCode;
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class TlsModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(TlsModeTest, ClearLoginAndAuthTlsAnswerAsConfigured)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const ModeCase& c = GetParam();
    HostingAccount account(FtpOnly(c.tls));
    START_ACCOUNT(account);
    // Certificates are expected to exist exactly when some TLS mode is on.
    EXPECT_EQ(account.Certificates().Made(), c.tls != Tls::None);
    {
        FtpClient ftp(account.Host());
        std::string reply;
        ftp.Send("USER " + account.User(), &reply);
        EXPECT_EQ(reply, c.userReply);
        // In Required mode the USER is already refused with 530, so PASS is not tried; in the
        // other modes a clear login must complete with 230.
        if (c.tls != Tls::Required) {
            EXPECT_EQ(ftp.Send("PASS " + account.Password()), 230);
        }
    }
    // A fresh connection sends AUTH TLS before any USER, so its reply depends only on the mode:
    // 234 wherever TLS is offered, 530 with None.
    FtpClient ftp(account.Host());
    EXPECT_EQ(ftp.Send("AUTH TLS"), c.authTlsCode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TlsModeTest,
    testing::Values(ModeCase{"None", Tls::None, "331 Please specify the password.", 530},
                    ModeCase{"Optional", Tls::Optional, "331 Please specify the password.", 234},
                    ModeCase{"Required", Tls::Required, "530 Non-anonymous sessions must use encryption.", 234}),
    [](const auto& info) { return std::string(info.param.name); });

// Each TLS mode completes the handshake with the authority-signed certificate, and a login inside
// TLS goes through.
TEST(TlsAccount, LoginInsideTlsInEitherMode)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    for (Tls tls : {Tls::Optional, Tls::Required}) {
        HostingAccount account(FtpOnly(tls));
        START_ACCOUNT(account);
        // After the login, PBSZ 0 and PROT P ask for protected data connections. Searching with a
        // leading "\n" matches each reply only at the start of a line of the client's output.
        const SeenSession s = Session(account, LoginCommands(account) + "PBSZ 0\nPROT P\n");
        EXPECT_EQ(s.verifyCode, 0) << s.output;
        EXPECT_EQ(s.fingerprint, account.Certificates().Fingerprint(Certificate::CaSigned));
        EXPECT_NE(s.output.find("\n230 Login successful."), std::string::npos) << s.output;
        EXPECT_NE(s.output.find("\n200 PROT now Private."), std::string::npos) << s.output;
    }
}

// Data connections in clear are refused before any connection is made.
TEST(TlsAccount, RequiredRefusesClearDataConnections)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account(FtpOnly(Tls::Required));
    START_ACCOUNT(account);
    // PROT C asks for clear data, then PASV and LIST try to use it; Required mode must answer 522
    // while the login itself succeeded.
    const SeenSession s = Session(account, LoginCommands(account) + "PBSZ 0\nPROT C\nPASV\nLIST\n");
    EXPECT_NE(s.output.find("\n230 Login successful."), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("\n522 Data connections must be encrypted."), std::string::npos) << s.output;
}

struct CertificateCase {
    Certificate certificate;
    int verifyCode;  // what OpenSSL makes of it for the account's address under the test CA
    friend void PrintTo(const CertificateCase& c, std::ostream* out) { *out << CertificateName(c.certificate); }
};

class CertificateTest : public testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateTest, ServerPresentsTheChosenCertificate)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const CertificateCase& c = GetParam();
    HostingAccount account(FtpOnly(Tls::Required, c.certificate));
    START_ACCOUNT(account);
    const TestCertificates& certificates = account.Certificates();
    // Fingerprints of all kinds must differ, so a matching fingerprint below identifies exactly
    // which certificate was served.
    for (Certificate other : kAllCertificates) {
        if (other != c.certificate) {
            EXPECT_NE(certificates.Fingerprint(other), certificates.Fingerprint(c.certificate));
        }
    }
    const SeenSession s = Session(account, LoginCommands(account));
    EXPECT_EQ(s.fingerprint, certificates.Fingerprint(c.certificate)) << s.output;
    EXPECT_EQ(s.verifyCode, c.verifyCode) << s.output;
    // The client goes on after a failed check, so the login shows the server works with any of them.
    EXPECT_NE(s.output.find("\n230 Login successful."), std::string::npos) << s.output;
}

// Each kind pairs with the verify code OpenSSL reports for it when checked against the account's
// address under the test CA.
INSTANTIATE_TEST_SUITE_P(Kinds, CertificateTest,
                         testing::Values(CertificateCase{Certificate::CaSigned, 0},
                                         // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
                                         CertificateCase{Certificate::SelfSigned, 18},
                                         // X509_V_ERR_CERT_HAS_EXPIRED
                                         CertificateCase{Certificate::Expired, 10},
                                         // X509_V_ERR_IP_ADDRESS_MISMATCH
                                         CertificateCase{Certificate::WrongName, 64}),
                         [](const auto& info) {
                             std::string name = CertificateName(info.param.certificate);
                             // Any '-' in CertificateName is dropped, because GoogleTest allows
                             // only letters, digits and underscores in parameter names.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(TlsAccount, CertificatesCarryTheAccountsNames)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account(FtpOnly(Tls::Optional));
    START_ACCOUNT(account);
    const TestCertificates& certificates = account.Certificates();
    // openssl verify exits 0 only when the chain leads to the test CA and the name or address
    // given with check matches; its printed output in said is not used.
    auto verify = [&](Certificate c, const std::string& check, const std::string& name) {
        std::string said;
        return RunProgram({"openssl", "verify", "-CAfile", certificates.CaFile(), check, name, certificates.CertFile(c)},
                          &said) == 0;
    };
    // CaSigned must match the DNS name and the account's address but not the other name, and
    // WrongName must match the other name and address but not the DNS name.
    EXPECT_TRUE(verify(Certificate::CaSigned, "-verify_hostname", TestCertificates::kDnsName));
    EXPECT_TRUE(verify(Certificate::CaSigned, "-verify_ip", account.Host()));
    EXPECT_FALSE(verify(Certificate::CaSigned, "-verify_hostname", TestCertificates::kOtherName));
    EXPECT_TRUE(verify(Certificate::WrongName, "-verify_hostname", TestCertificates::kOtherName));
    EXPECT_TRUE(verify(Certificate::WrongName, "-verify_ip", TestCertificates::kOtherAddress));
    EXPECT_FALSE(verify(Certificate::WrongName, "-verify_hostname", TestCertificates::kDnsName));
}

// "The certificate changed": the same address and user, another certificate.
TEST(TlsAccount, ServesAnotherCertificateAfterARestart)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account(FtpOnly(Tls::Optional));
    START_ACCOUNT(account);
    const TestCertificates& certificates = account.Certificates();
    // A session with no commands, where only QUIT is sent, first confirms that the
    // authority-signed certificate is served before the switch.
    EXPECT_EQ(Session(account).fingerprint, certificates.Fingerprint(Certificate::CaSigned));
    FtpClient before(account.Host());
    ASSERT_TRUE(before.LogIn(account));

    // A false return is reported with Error(). The client logged in before the switch is then
    // expected to be disconnected, while new TLS and clear logins succeed.
    ASSERT_TRUE(account.ServeCertificate(Certificate::SelfSigned)) << account.Error();
    EXPECT_TRUE(before.Dropped());
    const SeenSession s = Session(account, LoginCommands(account));
    EXPECT_EQ(s.fingerprint, certificates.Fingerprint(Certificate::SelfSigned)) << s.output;
    EXPECT_NE(s.output.find("\n230 Login successful."), std::string::npos) << s.output;
    FtpClient after(account.Host());
    EXPECT_TRUE(after.LogIn(account));
}

TEST(TlsAccount, NoCertificateToChangeWithoutTls)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account(FtpOnly(Tls::None));
    START_ACCOUNT(account);
    // With TLS off there is no certificate to switch, so the call must fail and the server must
    // keep accepting logins.
    EXPECT_FALSE(account.ServeCertificate(Certificate::SelfSigned));
    FtpClient ftp(account.Host());
    EXPECT_TRUE(ftp.LogIn(account));
}

// The recorder sees the password of a login in clear, and not once the login is inside TLS.
TEST(WireCapture, SeesAPasswordOnlyWhenSentInClear)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    // Only Optional allows a clear login, so only that mode has the first recording; both modes
    // then record a login made inside TLS.
    for (Tls tls : {Tls::Optional, Tls::Required}) {
        HostingAccount account(FtpOnly(tls));
        START_ACCOUNT(account);
        if (tls == Tls::Optional) {
            WireCapture clear;
            std::string why;
            ASSERT_TRUE(clear.Start(&why)) << why;
            FtpClient ftp(account.Host());
            ASSERT_TRUE(ftp.LogIn(account));
            // CRLF is included because FTP sends each command line ending in CRLF.
            EXPECT_TRUE(clear.SawInClear("PASS " + account.Password() + "\r\n"));
            EXPECT_EQ(clear.Lost(), 0u);
        }
        WireCapture capture;
        std::string why;
        ASSERT_TRUE(capture.Start(&why)) << why;
        const SeenSession s = Session(account, LoginCommands(account));
        ASSERT_NE(s.output.find("\n230 Login successful."), std::string::npos) << s.output;
        // What precedes TLS is seen, so the connection was recorded.
        EXPECT_TRUE(capture.SawInClear("AUTH TLS\r\n"));
        EXPECT_TRUE(capture.SawInClear("234 Proceed with negotiation.\r\n"));
        // The password and the login reply are sent only after AUTH TLS, so neither may appear in
        // clear, while the AUTH exchange above shows the connection was recorded.
        EXPECT_FALSE(capture.SawInClear(account.Password()));
        EXPECT_FALSE(capture.SawInClear("230 Login successful."));
        EXPECT_EQ(capture.Lost(), 0u);
    }
}

// Data connections of both kinds, in both directions, and a payload over many packets.
TEST(WireCapture, SeesEveryConnectionWhole)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    HostingAccount account(FtpOnly(Tls::None));
    START_ACCOUNT(account);
    WireCapture capture;
    std::string why;
    ASSERT_TRUE(capture.Start(&why)) << why;

    // The fixed seed gives the same payload on every run. 3 << 20 is 3,145,728 bytes of random
    // data, which spans many packets and is unlikely to appear by chance.
    std::mt19937 rng(7);
    std::string large(3 << 20, '\0');
    for (char& ch : large)
        ch = static_cast<char>(rng());
    // The password makes this payload unique to the account, so finding it shows this upload's
    // data connection was recorded.
    const std::string small = "active upload " + account.Password();
    {
        FtpClient ftp(account.Host());
        ASSERT_TRUE(ftp.LogIn(account));
        // The uploads use passive then active mode, and the listing uses passive again, giving
        // three data connections of both kinds.
        ftp.Upload("/tmp/large.bin", large);
        ftp.Session().setPassive(false);
        ftp.Upload("/tmp/marker-" + account.User() + ".txt", small);
        ftp.Session().setPassive(true);
        // Exactly two names are expected: the two files uploaded above.
        EXPECT_EQ(ftp.Names("/tmp").size(), 2u);
    }
    EXPECT_TRUE(capture.SawInClear(large));
    EXPECT_TRUE(capture.SawInClear(small));
    // The listing, from the server to the client.
    EXPECT_TRUE(capture.SawInClear("/tmp/marker-" + account.User() + ".txt\r\n"));
    // A string that was never sent must not be found, so SawInClear cannot be passing on
    // everything.
    EXPECT_FALSE(capture.SawInClear("never sent " + account.Password()));

    const auto streams = capture.Streams();
    // Control and three data connections, each both ways.
    EXPECT_GE(streams.size(), 8u);
    // Every recorded stream, whatever the count, must be marked complete; the printed ends
    // identify any that is not.
    for (const auto& s : streams)
        EXPECT_TRUE(s.complete) << s.from << " > " << s.to;
    EXPECT_EQ(capture.Lost(), 0u);
}
