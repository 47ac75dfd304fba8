// FTP over TLS in the Windows build with no file of trusted authorities: the certificates of the
// system's "ROOT" store decide. Under Wine that store is filled from the machine's CA bundle, once a
// process, when it is first opened; tests/windows/in-private-network --own-roots puts a copy of the
// bundle of the test's own in its place (KESTRUNE_ROOT_BUNDLE), so this program adds the account's
// authority there before anything in it opens the store.
#include <gtest/gtest.h>

#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "servers/NetworkTest.h"
#include "support/ReadAll.h"

namespace {

AccountOptions TlsAccount()
{
    AccountOptions options;
    options.web = false;
    options.tls = Tls::Required;
    options.certificate = Certificate::CaSigned;
    return options;
}

// The facts the certificate policy was shown when a connection to `account` opened, with no file
// of trusted authorities.
std::optional<TlsCertificateFacts> FactsShown(const HostingAccount& account)
{
    std::optional<TlsCertificateFacts> shown;
    CInternetSession session;
    session.SetTimeout(10);
    session.SetFtpEncryption(FtpEncryption::Required, [&shown](const TlsCertificateFacts& facts) {
        shown = facts;
        return TlsDecision::Trust;
    });
    session.GetFtpConnection(account.Host(), account.User(), account.Password());
    return shown;
}

// Whether the ROOT store holds a certificate whose simple name is `name`.
bool RootStoreHolds(const std::string& name)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return false;
    bool found = false;
    const CERT_CONTEXT* entry = nullptr;
    while (!found && (entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
        char text[256] = {};
        CertGetNameStringA(entry, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, sizeof text);
        found = name == text;
    }
    if (entry)
        CertFreeCertificateContext(entry);
    CertCloseStore(store, 0);
    return found;
}

TEST(SystemRoots, DecideWithoutAFileOfAuthorities)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const char* bundle = std::getenv("KESTRUNE_ROOT_BUNDLE");
    if (!bundle || !*bundle)
        GTEST_SKIP() << "no CA bundle of the test's own (tests/windows/in-private-network --own-roots)";
    std::string path = std::string("Z:") + bundle;
    for (char& c : path)
        if (c == '/')
            c = '\\';

    {
        HostingAccount listed(TlsAccount());
        START_ACCOUNT(listed);
        std::ofstream(path, std::ios::binary | std::ios::app) << "\n" << ReadAll(listed.Certificates().CaFile());
        ASSERT_TRUE(RootStoreHolds("Kestrune Test Authority")) << "the ROOT store lacks the account's authority (read before it was added?)";
        const std::optional<TlsCertificateFacts> facts = FactsShown(listed);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->fingerprint, listed.Certificates().Fingerprint(Certificate::CaSigned));
        EXPECT_TRUE(facts->verified) << facts->problem;
    }
    // Another account has an authority of its own, which the store does not hold.
    HostingAccount unlisted(TlsAccount());
    START_ACCOUNT(unlisted);
    const std::optional<TlsCertificateFacts> facts = FactsShown(unlisted);
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->verified);
    EXPECT_NE(facts->problem.find("local issuer"), std::string::npos) << facts->problem;
}

}  // namespace
