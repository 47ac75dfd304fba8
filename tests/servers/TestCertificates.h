// Certificates for the test FTP server's TLS, made by the openssl program: a certificate
// authority of the tests' own and the server certificates a client may meet.
#pragma once
#include <iterator>
#include <string>
#include <vector>

// Which certificate the FTP server presents.
enum class Certificate {
    CaSigned,    // signed by the test authority, for the account's address and kDnsName: valid
    SelfSigned,  // for the account's address and kDnsName, but signed by itself
    Expired,     // signed by the test authority, for the right names, valid only in January 2020
    WrongName,   // signed by the test authority, valid, but for kOtherName and kOtherAddress only
};
constexpr Certificate kAllCertificates[] = {Certificate::CaSigned, Certificate::SelfSigned, Certificate::Expired,
                                            Certificate::WrongName};

// "ca-signed", "self-signed", "expired", "wrong-name" (the hosting-account tool's words).
inline const char* CertificateName(Certificate certificate)
{
    constexpr const char* names[] = {"ca-signed", "self-signed", "expired", "wrong-name"};
    return names[static_cast<std::size_t>(certificate)];
}
// The certificate of such a name; false for any other text.
inline bool CertificateNamed(const std::string& name, Certificate* certificate)
{
    for (Certificate c : kAllCertificates) {
        if (name == CertificateName(c)) {
            *certificate = c;
            return true;
        }
    }
    return false;
}

class TestCertificates {
public:
    // The host name every certificate but WrongName carries besides the account's address.
    static constexpr const char* kDnsName = "localhost";
    // The only names WrongName carries.
    static constexpr const char* kOtherName = "other.invalid";
    static constexpr const char* kOtherAddress = "127.0.0.99";

    // Makes the authority and every server certificate (each with a key of its own, EC P-256) in
    // `folder`, which must exist and should be empty, for a server at `address`. False with the
    // openssl program's own words in *why when it failed (or is missing).
    bool Make(const std::string& folder, const std::string& address, std::string* why);
    bool Made() const { return !m_folder.empty(); }
    // The folder that holds every file below.
    const std::string& Folder() const { return m_folder; }

    // PEM files. The authority's certificate is what a client trusts to accept CaSigned.
    std::string CaFile() const { return m_folder + "/ca.pem"; }
    std::string CertFile(Certificate certificate) const { return m_folder + "/" + CertificateName(certificate) + ".pem"; }
    std::string KeyFile(Certificate certificate) const { return m_folder + "/" + CertificateName(certificate) + ".key"; }
    // The certificate in DER (the bytes a client sees on the wire).
    std::string DerFile(Certificate certificate) const { return m_folder + "/" + CertificateName(certificate) + ".der"; }
    // The SHA-256 of the DER form as openssl prints it: 32 upper-case hex pairs joined by ':'.
    const std::string& Fingerprint(Certificate certificate) const
    {
        return m_fingerprints[static_cast<std::size_t>(certificate)];
    }

private:
    // The Windows build takes the certificates the account's broker made, through drive Z:.
    friend class HostingAccount;

    bool MakeAll(const std::string& folder, const std::string& address, std::string* why);

    std::string m_folder;
    std::string m_fingerprints[std::size(kAllCertificates)];
};

// Runs a program (args[0], found on PATH) and returns its exit status, with its standard output and
// standard error together in *output. Its standard input is `input` (then closed). A program still
// running after `timeoutSeconds` is killed (by its pid); that, or a program that could not run, is
// -1 with the reason at the end of *output. `environment` lines ("NAME=value") come on top of ours.
int RunProgram(const std::vector<std::string>& args, std::string* output, const std::string& input = {},
               const std::vector<std::string>& environment = {}, int timeoutSeconds = 30);
