// What the installer remembers about each FTP host's encryption, and the rule that decides from it
// whether a connection goes ahead silently, asks the user, or is refused.
#pragma once
#include <optional>
#include <string>

#include "ftp/FtpSecurity.h"

// One host's remembered facts. A host without a record has never been seen.
struct HostRecord {
    std::string fingerprint;   // the certificate the user chose to trust (TlsCertificateFacts form)
    bool trusted = false;      // the user trusts the certificate with that fingerprint
    bool seenWithTls = false;  // the host once offered TLS: plain FTP from it now is an attack
    bool plainAllowed = false; // the user consented, and asked to remember it, to plain FTP here

    bool operator==(const HostRecord& other) const
    {
        return fingerprint == other.fingerprint && trusted == other.trusted && seenWithTls == other.seenWithTls &&
               plainAllowed == other.plainAllowed;
    }
};

// The name records are kept under: the host in lower case without a trailing dot, and the port
// when it is not FTP's own 21 (an IPv6 address then in brackets), so that two servers on one host
// keep apart.
std::string HostTrustKey(const std::string& host, unsigned port = 21);

enum class CertificateVerdict {
    AcceptSilently, // valid for the host, or the very certificate the user trusted before
    Ask,            // show the facts; the user decides and may remember the decision
    WarnChanged,    // a trusted host now shows another certificate: warn, "No" the default
};

enum class PlainVerdict {
    Proceed, // the user's remembered consent
    Ask,     // ask for consent to plain FTP, which may be remembered
    Refuse,  // the host was seen with TLS before: a downgrade, refused as an attack
};

CertificateVerdict JudgeCertificate(const TlsCertificateFacts& facts, const std::optional<HostRecord>& record);
PlainVerdict JudgePlain(const std::optional<HostRecord>& record);

// The record after a certificate was accepted silently (accepted = true, remember = false) or the
// user answered. The host is marked as seen with TLS in every case; only a remembered answer
// changes which certificate is trusted.
HostRecord AfterCertificate(const std::optional<HostRecord>& record, const TlsCertificateFacts& facts, bool accepted,
                            bool remember);
// The record after the user answered the question about plain FTP. Nothing is to be saved
// (std::nullopt) when the answer is not remembered and there was no record.
std::optional<HostRecord> AfterPlainAnswer(const std::optional<HostRecord>& record, bool allowed, bool remember);

// Where records are kept between runs. Load gives std::nullopt for a host never saved (or whose
// record cannot be read); Save reports whether the record was kept.
class IHostTrustStore {
public:
    virtual ~IHostTrustStore() = default;
    virtual std::optional<HostRecord> Load(const std::string& key) = 0;
    virtual bool Save(const std::string& key, const HostRecord& record) = 0;
};
