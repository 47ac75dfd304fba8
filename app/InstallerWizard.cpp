// The installer's wizard frame.
#include "app/InstallerWizard.h"

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/mstream.h>

#include "core/ResourceTable.h"
#include "res/ResourceIds.h"

CInstallerWizard::CInstallerWizard() : CWizardDialog(IDD_WIZARD) {}

bool CInstallerWizard::OnInitDialog()
{
    // Set before the base initialisation below runs.
    m_nPlaceholderID = IDC_WIZARD_PLACEHOLDER;
    // Every page's own initialisation runs before the user sees anything.
    for (CWizardPage* page : m_pages) {
        // Each page gets its window, its created flag and its back-pointer to the wizard before
        // the base class starts showing pages.
        page->Create(m_hWnd);
        page->m_bCreated = true;
        page->m_pWizard = this;
    }
    CWizardDialog::OnInitDialog();

    // Without the icon resource, or when it does not decode as ICO, the dialog keeps its default
    // icon and still opens.
    if (const ResourceEntry* res = FindResourceEntry(IDR_MAINFRAME, "ICON")) {
        wxMemoryInputStream stream(res->data, res->size);
        wxImage image;
        if (image.LoadFile(stream, wxBITMAP_TYPE_ICO)) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(image));
            if (auto* dlg = dynamic_cast<wxDialog*>(m_hWnd))
                dlg->SetIcon(icon);
        }
    }
    return true;
}
