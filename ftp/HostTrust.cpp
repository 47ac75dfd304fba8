// The host trust rule.
#include "ftp/HostTrust.h"

std::string HostTrustKey(const std::string& host, unsigned port)
{
    std::string key = host;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // "ftp.example.com." and "ftp.example.com" name the same host.
    if (key.size() > 1 && key.back() == '.')
        key.pop_back();
    // An IPv6 address goes in brackets before a port, so that its last group is never read as one.
    if (port != 21)
        key = (key.find(':') != std::string::npos ? "[" + key + "]" : key) + ":" + std::to_string(port);
    return key;
}

CertificateVerdict JudgeCertificate(const TlsCertificateFacts& facts, const std::optional<HostRecord>& record)
{
    if (facts.verified)
        return CertificateVerdict::AcceptSilently;
    if (record && record->trusted && !record->fingerprint.empty()) {
        return record->fingerprint == facts.fingerprint ? CertificateVerdict::AcceptSilently
                                                        : CertificateVerdict::WarnChanged;
    }
    return CertificateVerdict::Ask;
}

PlainVerdict JudgePlain(const std::optional<HostRecord>& record)
{
    if (!record)
        return PlainVerdict::Ask;
    if (record->seenWithTls)
        return PlainVerdict::Refuse;
    return record->plainAllowed ? PlainVerdict::Proceed : PlainVerdict::Ask;
}

HostRecord AfterCertificate(const std::optional<HostRecord>& record, const TlsCertificateFacts& facts, bool accepted,
                            bool remember)
{
    HostRecord next = record.value_or(HostRecord{});
    next.seenWithTls = true;
    // Consent to plain FTP means nothing once the host speaks TLS.
    next.plainAllowed = false;
    if (remember) {
        next.fingerprint = facts.fingerprint;
        next.trusted = accepted;
    }
    return next;
}

std::optional<HostRecord> AfterPlainAnswer(const std::optional<HostRecord>& record, bool allowed, bool remember)
{
    if (!remember)
        return record;
    HostRecord next = record.value_or(HostRecord{});
    next.plainAllowed = allowed;
    return next;
}
