// Page 1: site information and the stored settings.
#include "pages/SiteInfoPage.h"

#include <wx/window.h>

#include "app/InstallerApp.h"
#include "app/MessageBox.h"

CSiteInfoPage::CSiteInfoPage() : CWizardPage(137)
{
    m_strSiteAddress = theApp.GetProfileString("Settings", "HTTP", "http://");
    m_strFtpHost = theApp.GetProfileString("Settings", "FTP", "ftp://");
    m_strUserName = theApp.GetProfileString("Settings", "User", "Anonymous");
    m_strPassword.clear();
}

void CSiteInfoPage::DoDataExchange(CDataExchange& dx)
{
    CWizardPage::DoDataExchange(dx);
    DDX_Text(dx, 1022, m_strSiteAddress);
    DDX_Text(dx, 1023, m_strFtpHost);
    DDX_Text(dx, 1021, m_strPassword);
    DDX_Text(dx, 1020, m_strUserName);
}

bool CSiteInfoPage::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    // A 16-pixel bold title.
    m_fontTitle = wxFont(wxFontInfo(wxSize(0, 16)).Bold().FaceName("MS Sans Serif").Family(wxFONTFAMILY_SWISS));
    if (wxWindow* title = GetDlgItem(1030)) {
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
    if (CountCharacters(m_strSiteAddress) <= 7) {
        AfxMessageBox("HTTP address is not specified", MB_OK);
        return -1;
    }
    if (m_strFtpHost.empty()) {
        AfxMessageBox("FTP address is not specified", MB_OK);
        return -1;
    }
    if (m_strUserName.empty()) {
        AfxMessageBox("User name is not specified", MB_OK);
        return -1;
    }
    return 0;
}

void CSiteInfoPage::OnDestroy()
{
    UpdateData(true);
    theApp.WriteProfileString("Settings", "HTTP", m_strSiteAddress);
    theApp.WriteProfileString("Settings", "FTP", m_strFtpHost);
    theApp.WriteProfileString("Settings", "User", m_strUserName);
    CWizardPage::OnDestroy();
}
