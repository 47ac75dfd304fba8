// The questions an FTP connection's encryption may raise, asked in the window for the step that
// opens the connection, and what the answers leave in the host's record.
#pragma once
#include <atomic>
#include <string>

#include "ftp/FtpSecurity.h"
#include "ftp/HostTrust.h"
#include "res/ResourceIds.h"
#include "wizard/Dialog.h"

// "Server Certificate" (147) and "Unencrypted Connection" (148): a question, for a certificate its
// facts, a check box to remember a yes for the host, and Yes / No. Escape and the close box mean No.
class CSecurityQuestionDlg : public CDialog {
public:
    explicit CSecurityQuestionDlg(unsigned nIDTemplate) : CDialog(nIDTemplate) {}

    std::string m_strQuestion;
    std::string m_strDetails;
    // The button Enter presses: IDYES or IDNO.
    int m_nDefault = IDNO;
    // Whether the check box may be used (there is somewhere to keep the answer).
    bool m_bCanRemember = true;
    // The check box as the dialog closed.
    bool m_bRemember = false;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void BindPopupHandlers(wxDialog* dlg) override;
};

// One connection's answers. The policies are called on the step's thread while the connection
// waits; each asks on the window thread and gives up (refusing) once the step is stopped.
class CHostSecurity {
public:
    // store may be null: then nothing is remembered and every doubt is asked about.
    CHostSecurity(IHostTrustStore* store, const std::string& host, const std::atomic<bool>& stop);

    // The certificate of an encrypted connection: accepted silently when valid for the host or
    // the one the user trusts here; asked about otherwise.
    TlsDecision OnCertificate(const TlsCertificateFacts& facts);
    // A server that refused AUTH TLS: the user's remembered consent, a question, or, for a host
    // once seen with TLS, a refusal.
    bool OnPlain(const std::string& reply);

    // What the page shows instead of the connection's error, when there is something to add: the
    // user was told already (declined) or must be told why (a downgrade).
    bool Declined() const { return m_bDeclined; }
    // The user was asked something: the step's own deadline starts again after the answer.
    bool Asked() const { return m_bAsked; }
    const std::string& Refusal() const { return m_strRefusal; }

    // The question and the facts as the certificate dialog shows them.
    static std::string CertificateQuestion(const std::string& host, const TlsCertificateFacts& facts, bool changed);
    static std::string CertificateDetails(const TlsCertificateFacts& facts);
    static std::string PlainQuestion(const std::string& host);
    static std::string DowngradeMessage(const std::string& host);

private:
    // Shows the question on the window thread: whether the user said yes, and in remember whether
    // to keep that yes for the host.
    bool Ask(unsigned nIDTemplate, const std::string& question, const std::string& details, int nDefault,
             bool& remember);

    IHostTrustStore* m_pStore;
    std::string m_strHost;
    std::string m_strKey;
    const std::atomic<bool>& m_stop;
    bool m_bDeclined = false;
    std::atomic<bool> m_bAsked{false};
    std::string m_strRefusal;
};
