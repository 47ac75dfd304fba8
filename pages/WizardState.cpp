// The wizard's state.
#include "pages/WizardState.h"

#include "ftp/InternetSession.h"

CWizardState::CWizardState(ISiteSettings* pSettings, IHostTrustStore* pHostTrust)
    : m_pSettings(pSettings), m_pHostTrust(pHostTrust)
{
}

CWizardState::~CWizardState()
{
    ReleaseConnection();
}

void CWizardState::ReleaseConnection()
{
    // The connection goes before the session it was opened from. A run still holding it closes it
    // when it lets it go.
    if (m_pConnection && m_pConnection.use_count() == 1)
        m_pConnection->Close();
    m_pConnection.reset();
    m_pSession.reset();
}
