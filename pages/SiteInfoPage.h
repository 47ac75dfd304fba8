// Page 1: the site's web address and the FTP account, kept between runs (but the password).
#pragma once
#include <string>

#include <wx/font.h>

#include "pages/WizardState.h"
#include "wizard/WizardPage.h"

// The page's fields are the state's site address, FTP host, user name and password: the controls
// are read into the state when the page is left and shown from it when the page is shown.
class CSiteInfoPage : public CWizardPage {
public:
    // Reads the stored settings into the state.
    explicit CSiteInfoPage(CWizardState& state);

    void OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;

    wxFont m_fontTitle;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    CWizardState& m_state;
};
