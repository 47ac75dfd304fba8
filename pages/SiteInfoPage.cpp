// Page 1: site information and the stored settings.
#include "pages/SiteInfoPage.h"

#include <wx/window.h>

#include "res/ResourceIds.h"
#include "wizard/MessageBox.h"

CSiteInfoPage::CSiteInfoPage(CWizardState& state) : CWizardPage(IDD_SITE_INFO), m_state(state)
{
    ISiteSettings* settings = m_state.m_pSettings;
    m_state.m_strSiteAddress = settings ? settings->Read("HTTP", "http://") : "http://";
    m_state.m_strFtpHost = settings ? settings->Read("FTP", "ftp://") : "ftp://";
    m_state.m_strUserName = settings ? settings->Read("User", "Anonymous") : "Anonymous";
    m_state.m_strPassword.clear();
}

void CSiteInfoPage::DoDataExchange(CDataExchange& dx)
{
    CWizardPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_SITE_ADDRESS, m_state.m_strSiteAddress);
    DDX_Text(dx, IDC_SITE_FTP_HOST, m_state.m_strFtpHost);
    DDX_Text(dx, IDC_SITE_PASSWORD, m_state.m_strPassword);
    DDX_Text(dx, IDC_SITE_USER_NAME, m_state.m_strUserName);
}

void CSiteInfoPage::OnSetActive()
{
    // The probe may have replaced the site address with one the user typed for the folder.
    UpdateData(false);
}

bool CSiteInfoPage::OnKillActive()
{
    // The frame also asks every page, shown or not, when it closes.
    if (m_bActive)
        UpdateData(true);
    return true;
}

bool CSiteInfoPage::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    // A 16-pixel bold title.
    m_fontTitle = wxFont(wxFontInfo(wxSize(0, 16)).Bold().FaceName("MS Sans Serif").Family(wxFONTFAMILY_SWISS));
    if (wxWindow* title = GetDlgItem(IDC_SITE_TITLE)) {
        title->SetFont(m_fontTitle);
        title->Refresh();
    }
    return true;
}

namespace {

// The characters of UTF-8 text: every byte that does not continue a multi-byte sequence.
std::size_t CountCharacters(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

int CSiteInfoPage::OnWizardNext()
{
    UpdateData(true);
    // "http://" alone is not an address. Characters as the user typed them, not bytes of their
    // encoding: "héllo.x" is seven.
    if (CountCharacters(m_state.m_strSiteAddress) <= 7) {
        AfxMessageBox("HTTP address is not specified", MB_OK);
        return -1;
    }
    if (m_state.m_strFtpHost.empty()) {
        AfxMessageBox("FTP address is not specified", MB_OK);
        return -1;
    }
    if (m_state.m_strUserName.empty()) {
        AfxMessageBox("User name is not specified", MB_OK);
        return -1;
    }
    return 0;
}

void CSiteInfoPage::OnDestroy()
{
    // Elsewhere than on this page the state is what the page last held (and what the probe made of
    // the site address since).
    if (m_bActive)
        UpdateData(true);
    if (ISiteSettings* settings = m_state.m_pSettings) {
        settings->Write("HTTP", m_state.m_strSiteAddress);
        settings->Write("FTP", m_state.m_strFtpHost);
        settings->Write("User", m_state.m_strUserName);
    }
    CWizardPage::OnDestroy();
}
