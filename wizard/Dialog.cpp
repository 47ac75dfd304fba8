// Base of every window built from a dialog template.
#include "wizard/Dialog.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace {

long PopupStyle(const DialogTemplate& t)
{
    long style = 0;
    // Every bit of ws::CAPTION must be present; a style that holds only some of those bits gets no
    // caption.
    if ((t.style & ws::CAPTION) == ws::CAPTION)
        style |= wxCAPTION;
    if (t.style & ws::SYSMENU)
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (t.style & ws::MINIMIZEBOX)
        style |= wxMINIMIZE_BOX;
    return style;
}

} // namespace

void DDX_Text(CDataExchange& dx, int nIDC, std::string& value)
{
    // On saving, a missing control gives an empty string, which overwrites value; on loading, a
    // missing control is skipped.
    if (dx.m_bSaveAndValidate)
        value = dx.m_dlg.GetDlgItemText(nIDC);
    else
        dx.m_dlg.SetDlgItemText(nIDC, value);
}

void DDX_Check(CDataExchange& dx, int nIDC, bool& value)
{
    // Anything other than a check box, or no control with that id, leaves both value and the
    // control untouched in either direction.
    auto* box = dynamic_cast<wxCheckBox*>(dx.m_dlg.GetDlgItem(nIDC));
    if (!box)
        return;
    if (dx.m_bSaveAndValidate)
        value = box->GetValue();
    else
        box->SetValue(value);
}

CDialog::CDialog(unsigned nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

CDialog::~CDialog()
{
    // While this destructor runs, the derived part is already destroyed, so the OnDestroy call
    // inside DestroyWindow reaches CDialog's own empty version.
    DestroyWindow();
}

const DialogTemplate* CDialog::GetTemplate() const
{
    // Looked up on each call; null when no template has this id, and then Create, DoModal and
    // CreateModeless all fail.
    return CResourceScript::Installer().FindDialog(m_nIDTemplate);
}

wxWindow* CDialog::GetDlgItem(int nID) const
{
    return m_hWnd ? m_hWnd->FindWindow(nID) : nullptr;
}

std::string CDialog::GetDlgItemText(int nID) const
{
    wxWindow* w = GetDlgItem(nID);
    if (!w)
        return {};
    if (auto* t = dynamic_cast<wxTextCtrl*>(w))
        return t->GetValue().utf8_string();
    return w->GetLabel().utf8_string();
}

void CDialog::SetDlgItemText(int nID, const std::string& text)
{
    wxWindow* w = GetDlgItem(nID);
    if (!w)
        return;
    const wxString s = wxString::FromUTF8(text);
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
        // ChangeValue sends no change event: setting a control is not the user typing.
        if (t->GetValue() != s)
            t->ChangeValue(s);
    } else {
        w->SetLabel(s);
    }
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    if (!m_hWnd)
        return false;
    CDataExchange dx(*this, bSaveAndValidate);
    DoDataExchange(dx);
    return true;
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::Build(wxWindow* container)
{
    const DialogTemplate* t = GetTemplate();
    if (!t)
        return;
    // Each control goes first to the virtual CreateCustomControl, so a subclass can put its own
    // class in place; null falls back to the standard control.
    BuildControls(*t, container, [this](const ControlTemplate& c, wxWindow* parent, const wxRect& r) {
        return CreateCustomControl(c, parent, r);
    });
}

wxWindow* CDialog::CreateChildWindow(wxWindow* pParent)
{
    return new wxPanel(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
}

void CDialog::Attach(wxWindow* w)
{
    m_hWnd = w;
    // A window can also go with its parent; the object must not keep a pointer to it then.
    w->Bind(wxEVT_DESTROY, [this, w](wxWindowDestroyEvent& e) {
        // The first check keeps destroy events of other windows, such as controls inside w, from
        // clearing m_hWnd; the second ignores a window this object no longer holds.
        if (e.GetEventObject() == w && m_hWnd == w)
            m_hWnd = nullptr;
        e.Skip();
    });
}

bool CDialog::Create(wxWindow* pParent)
{
    const DialogTemplate* t = GetTemplate();
    // An object holds at most one window at a time, so a second Create while one exists fails.
    if (!t || !pParent || m_hWnd)
        return false;
    wxWindow* w = CreateChildWindow(pParent);
    if (!w)
        return false;
    if (!(t->style & ws::VISIBLE))
        w->Hide();
    // Attached before building, so that m_hWnd and GetDlgItem already work inside
    // CreateCustomControl; OnInitDialog comes last because UpdateData needs the finished controls.
    Attach(w);
    Build(w);
    if (t->style & ws::DISABLED)
        w->Disable();
    OnInitDialog();
    return true;
}

wxDialog* CDialog::CreatePopup(wxWindow* pParent)
{
    const DialogTemplate* t = GetTemplate();
    if (!t || m_hWnd)
        return nullptr;
    auto* dlg = new wxDialog(pParent, static_cast<wxWindowID>(m_nIDTemplate), wxString::FromUTF8(t->caption),
                             wxDefaultPosition, wxDefaultSize, PopupStyle(*t));
    Attach(dlg);
    Build(dlg);
    BindPopupHandlers(dlg);
    dlg->Centre();
    return dlg;
}

void CDialog::BindPopupHandlers(wxDialog* dlg)
{
    // Buttons 1 and 2 go through the virtual OnOK and OnCancel, so a subclass can check input or
    // refuse before EndDialog runs.
    dlg->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
    dlg->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, IDCANCEL);
    // Escape and the close box mean Cancel, as in any dialog.
    dlg->SetEscapeId(IDCANCEL);
    dlg->SetAffirmativeId(IDOK);
}

int CDialog::DoModal(wxWindow* pParent)
{
    wxDialog* dlg = CreatePopup(pParent);
    if (!dlg)
        return -1;
    // Unlike Create, CreatePopup runs no OnInitDialog, so each caller runs it once the pop-up
    // exists.
    m_nModalResult = 0;
    OnInitDialog();
    const int result = dlg->ShowModal();
    m_nModalResult = result;
    // Controls are read while the window still exists; any other result leaves the members as they
    // were.
    if (result == IDOK)
        UpdateData(true);
    DestroyWindow();
    return result;
}

bool CDialog::CreateModeless(wxWindow* pParent)
{
    wxDialog* dlg = CreatePopup(pParent);
    if (!dlg)
        return false;
    m_nModalResult = 0;
    OnInitDialog();
    dlg->Show();
    return true;
}

void CDialog::EndDialog(int nResult)
{
    // Stored first, so GetModalResult reports nResult for a modeless window too.
    m_nModalResult = nResult;
    auto* dlg = dynamic_cast<wxDialog*>(m_hWnd);
    if (dlg && dlg->IsModal())
        dlg->EndModal(nResult);
    else if (m_hWnd)
        m_hWnd->Hide();
}

void CDialog::DestroyWindow()
{
    if (!m_hWnd)
        return;
    OnDestroy();
    wxWindow* w = m_hWnd;
    // Cleared before deletion, so the destroy handler bound in Attach no longer matches and leaves
    // m_hWnd alone, and a nested call returns at once.
    m_hWnd = nullptr;
    // Destroy on a top-level window only schedules deletion for idle time; delete removes the
    // pop-up at once.
    if (w->IsTopLevel())
        delete w;
    else
        w->Destroy();
}
