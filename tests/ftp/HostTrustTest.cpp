// The rule that decides from a host's remembered record whether a connection asks the user.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ftp/HostTrust.h"

namespace {

const std::string kOld = "AA:BB:CC";
const std::string kNew = "DD:EE:FF";

TlsCertificateFacts Certificate(bool verified, const std::string& fingerprint)
{
    TlsCertificateFacts facts;
    facts.host = "ftp.example.com";
    facts.fingerprint = fingerprint;
    facts.verified = verified;
    return facts;
}

HostRecord Trusted(const std::string& fingerprint) { return {fingerprint, true, true, false}; }

struct CertificateCase {
    bool verified;
    std::optional<HostRecord> record;
    CertificateVerdict verdict;
    const char* what;
};

const CertificateCase kCertificates[] = {
    {true, std::nullopt, CertificateVerdict::AcceptSilently, "verified, never seen"},
    {true, Trusted(kOld), CertificateVerdict::AcceptSilently, "verified, though another one was trusted"},
    {false, std::nullopt, CertificateVerdict::Ask, "unverified, unknown host"},
    {false, Trusted(kNew), CertificateVerdict::AcceptSilently, "unverified, the very one remembered"},
    {false, Trusted(kOld), CertificateVerdict::WarnChanged, "remembered, but the certificate changed"},
    {false, HostRecord{kNew, false, true, false}, CertificateVerdict::Ask, "seen before, trust not remembered"},
    {false, HostRecord{"", true, true, false}, CertificateVerdict::Ask, "trusted with no fingerprint"},
    {false, HostRecord{"", false, false, true}, CertificateVerdict::Ask, "only plain consent remembered"},
};

TEST(HostTrust, CertificateVerdicts)
{
    for (const CertificateCase& c : kCertificates)
        EXPECT_EQ(JudgeCertificate(Certificate(c.verified, kNew), c.record), c.verdict) << c.what;
}

struct PlainCase {
    std::optional<HostRecord> record;
    PlainVerdict verdict;
    const char* what;
};

const PlainCase kPlain[] = {
    {std::nullopt, PlainVerdict::Ask, "no record"},
    {HostRecord{"", false, false, true}, PlainVerdict::Proceed, "remembered consent"},
    {HostRecord{"", false, false, false}, PlainVerdict::Ask, "record without consent"},
    {Trusted(kOld), PlainVerdict::Refuse, "TLS seen before: a downgrade"},
    {HostRecord{"", false, true, false}, PlainVerdict::Refuse, "TLS seen, nothing trusted"},
    {HostRecord{"", false, true, true}, PlainVerdict::Refuse, "TLS seen outweighs any consent"},
};

TEST(HostTrust, PlainVerdicts)
{
    for (const PlainCase& c : kPlain)
        EXPECT_EQ(JudgePlain(c.record), c.verdict) << c.what;
}

struct AnswerCase {
    std::optional<HostRecord> before;
    bool verified, accepted, remember;
    HostRecord after;
    const char* what;
};

const AnswerCase kAnswers[] = {
    {std::nullopt, true, true, false, {"", false, true, false}, "silently accepted: only seen with TLS"},
    {std::nullopt, false, true, true, {kNew, true, true, false}, "trusted and remembered"},
    {std::nullopt, false, true, false, {"", false, true, false}, "trusted this once"},
    {std::nullopt, false, false, false, {"", false, true, false}, "refused this once: still seen with TLS"},
    {Trusted(kOld), false, true, true, {kNew, true, true, false}, "the changed one trusted and remembered"},
    {Trusted(kOld), false, false, false, Trusted(kOld), "the changed one refused: the old trust stays"},
    {Trusted(kOld), false, false, true, {kNew, false, true, false}, "the changed one refused for good"},
    {HostRecord{"", false, false, true}, false, true, false, {"", false, true, false}, "plain consent ends with TLS"},
};

TEST(HostTrust, RecordAfterACertificate)
{
    for (const AnswerCase& c : kAnswers) {
        const HostRecord after = AfterCertificate(c.before, Certificate(c.verified, kNew), c.accepted, c.remember);
        EXPECT_EQ(after, c.after) << c.what;
        // Whatever was answered, plain FTP from this host later is refused.
        EXPECT_EQ(JudgePlain(after), PlainVerdict::Refuse) << c.what;
    }
}

TEST(HostTrust, RecordAfterAPlainAnswer)
{
    EXPECT_EQ(AfterPlainAnswer(std::nullopt, true, false), std::nullopt);
    EXPECT_EQ(AfterPlainAnswer(std::nullopt, true, true), (HostRecord{"", false, false, true}));
    EXPECT_EQ(AfterPlainAnswer(HostRecord{"", false, false, true}, false, true), (HostRecord{"", false, false, false}));
    // The remembered consent lets the next connection go ahead without a question.
    EXPECT_EQ(JudgePlain(AfterPlainAnswer(std::nullopt, true, true)), PlainVerdict::Proceed);
    EXPECT_EQ(JudgePlain(AfterPlainAnswer(std::nullopt, true, false)), PlainVerdict::Ask);
}

TEST(HostTrust, KeysIgnoreCaseAndKeepPortsApart)
{
    struct {
        std::string host;
        unsigned port;
        std::string key;
    } const cases[] = {
        {"FTP.Example.COM", 21, "ftp.example.com"},
        {"ftp.example.com.", 21, "ftp.example.com"},
        {"ftp.example.com", 2121, "ftp.example.com:2121"},
        {"192.0.2.1", 21, "192.0.2.1"},
        {"::1", 990, "[::1]:990"},
        {"::1:990", 21, "::1:990"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostTrustKey(c.host, c.port), c.key) << c.host;
    EXPECT_NE(HostTrustKey("ftp.example.com", 2121), HostTrustKey("ftp.example.com", 21));
    EXPECT_NE(HostTrustKey("::1:990"), HostTrustKey("::1", 990));
}

} // namespace
