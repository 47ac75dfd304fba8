// The encryption questions of an FTP connection.
#include "pages/HostSecurity.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>

#include "core/InstallerCore.h"
#include "wizard/MessageBox.h"
#include "wizard/UiThread.h"

bool CSecurityQuestionDlg::OnInitDialog()
{
    // The base class runs first so that the dialog's controls exist before they are filled.
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_SECURITY_QUESTION, m_strQuestion);
    // The details control is optional; the unencrypted-connection dialog may not have one.
    if (GetDlgItem(IDC_SECURITY_DETAILS))
        SetDlgItemText(IDC_SECURITY_DETAILS, m_strDetails);
    // The box starts unchecked on every showing and is disabled when there is no store to keep the
    // answer.
    if (auto* remember = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SECURITY_REMEMBER))) {
        remember->SetValue(false);
        remember->Enable(m_bCanRemember);
    }
    // The chosen default also takes focus. For a changed certificate OnCertificate passes IDNO, so
    // pressing Enter refuses.
    if (auto* button = dynamic_cast<wxButton*>(GetDlgItem(m_nDefault))) {
        button->SetDefault();
        button->SetFocus();
    }
    return true;
}

void CSecurityQuestionDlg::OnDestroy()
{
    // Resetting first means a No, a closed dialog or a missing store all leave m_bRemember false.
    m_bRemember = false;
    // Only a yes is remembered: a no is asked again next time.
    if (GetModalResult() == IDYES && m_bCanRemember) {
        if (auto* remember = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SECURITY_REMEMBER)))
            m_bRemember = remember->GetValue();
    }
}

void CSecurityQuestionDlg::BindPopupHandlers(wxDialog* dlg)
{
    dlg->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(IDYES); }, IDYES);
    dlg->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(IDNO); }, IDNO);
    // Escape and the close box end the dialog as No, and Enter presses m_nDefault.
    dlg->SetEscapeId(IDNO);
    dlg->SetAffirmativeId(m_nDefault);
}

// The trust key is derived once from the host, and every Load and Save uses it.
CHostSecurity::CHostSecurity(IHostTrustStore* store, const std::string& host, const std::atomic<bool>& stop)
    : m_pStore(store), m_strHost(host), m_strKey(HostTrustKey(host)), m_stop(stop)
{
}

std::string CHostSecurity::CertificateQuestion(const std::string& host, const TlsCertificateFacts& facts,
                                               bool changed)
{
    if (changed)
        return "WARNING: the certificate of " + host +
               " is not the one you chose to trust before. A host may renew its certificate, but someone "
               "intercepting the connection would show another one too.\n\nDo you trust the new certificate?";
    return "The certificate of " + host + " cannot be verified: " + facts.problem +
           ".\n\nDo you trust this certificate? Your password is sent only if you do.";
}

std::string CHostSecurity::CertificateDetails(const TlsCertificateFacts& facts)
{
    return "Subject: " + facts.subject + "\nIssuer: " + facts.issuer + "\nValid from: " + facts.notBefore +
           " UTC\nValid until: " + facts.notAfter + " UTC\nSHA-256 fingerprint: " + facts.fingerprint +
           "\nProblem: " + (facts.problem.empty() ? std::string("none") : facts.problem) +
           "\nProtocol: " + facts.protocol;
}

std::string CHostSecurity::PlainQuestion(const std::string& host)
{
    return host +
           ": the server does not support encrypted connections; your password and files would be sent "
           "unencrypted.\n\nDo you want to connect without encryption?";
}

std::string CHostSecurity::DowngradeMessage(const std::string& host)
{
    return host +
           " offered encrypted connections before and does not offer them now. Someone may be interfering "
           "with the connection, so it was closed and your password was not sent.";
}

bool CHostSecurity::Ask(unsigned nIDTemplate, const std::string& question, const std::string& details, int nDefault,
                        bool& remember)
{
    CSecurityQuestionDlg dlg(nIDTemplate);
    dlg.m_strQuestion = question;
    dlg.m_strDetails = details;
    dlg.m_nDefault = nDefault;
    dlg.m_bCanRemember = m_pStore != nullptr;
    // m_bAsked is set before the dialog opens, so it is true whatever the answer. It is atomic
    // because the step's thread reads it through Asked.
    m_bAsked = true;
    // Any result other than IDYES, including Escape or the close box, counts as No.
    const bool yes = dlg.DoModal() == IDYES;
    remember = dlg.m_bRemember;
    if (!yes)
        m_bDeclined = true;
    return yes;
}

TlsDecision CHostSecurity::OnCertificate(const TlsCertificateFacts& facts)
{
    bool trusted = false;
    // The lambda runs on the window thread and writes trusted through a reference. ran is false
    // when m_stop ends the wait, and the certificate is then refused.
    const bool ran = RunOnWindowThread(
        [&] {
            const std::optional<HostRecord> record = m_pStore ? m_pStore->Load(m_strKey) : std::nullopt;
            const CertificateVerdict verdict = JudgeCertificate(facts, record);
            bool remember = false;
            // A silently accepted certificate raises no question and writes no log entry.
            if (verdict == CertificateVerdict::AcceptSilently) {
                trusted = true;
            } else {
                const bool changed = verdict == CertificateVerdict::WarnChanged;
                // A changed certificate defaults to No; one that cannot be verified defaults to
                // Yes.
                trusted = Ask(IDD_CERTIFICATE, CertificateQuestion(m_strHost, facts, changed),
                              CertificateDetails(facts), changed ? IDNO : IDYES, remember);
                theCore.Log(std::string(trusted ? "The user trusted" : "The user did not trust") +
                            " the certificate of " + m_strHost + " (SHA-256 " + facts.fingerprint + ")");
            }
            // Kept whatever the answer: the host speaks TLS, so plain FTP from it later is refused.
            if (m_pStore)
                m_pStore->Save(m_strKey, AfterCertificate(record, facts, trusted, remember));
        },
        &m_stop);
    return ran && trusted ? TlsDecision::Trust : TlsDecision::Refuse;
}

bool CHostSecurity::OnPlain(const std::string& reply)
{
    bool allowed = false;
    const bool ran = RunOnWindowThread(
        [&] {
            const std::optional<HostRecord> record = m_pStore ? m_pStore->Load(m_strKey) : std::nullopt;
            // Proceed connects without asking, Refuse records a downgrade message for Refusal, and
            // Ask shows the question.
            switch (JudgePlain(record)) {
            case PlainVerdict::Proceed:
                allowed = true;
                break;
            case PlainVerdict::Refuse:
                m_strRefusal = DowngradeMessage(m_strHost);
                theCore.Log(m_strHost + " did not offer encryption (" + reply +
                            ") although it did before: the connection was refused");
                break;
            case PlainVerdict::Ask: {
                bool remember = false;
                allowed = Ask(IDD_PLAIN_FTP, PlainQuestion(m_strHost), {}, IDNO, remember);
                theCore.Log(std::string(allowed ? "The user chose to connect to " : "The user chose not to connect to ") +
                            m_strHost + " without encryption (" + reply + ")");
                if (m_pStore) {
                    // The record is saved only when AfterPlainAnswer returns one that differs from
                    // the stored record, so an unchanged answer writes nothing.
                    if (const std::optional<HostRecord> next = AfterPlainAnswer(record, allowed, remember);
                        next && next != record)
                        m_pStore->Save(m_strKey, *next);
                }
                break;
            }
            }
        },
        &m_stop);
    // The connection is allowed only when the lambda actually ran and set allowed.
    return ran && allowed;
}
