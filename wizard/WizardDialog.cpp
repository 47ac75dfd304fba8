// The wizard frame: page list, navigation between pages and the state of its buttons.
#include "wizard/WizardDialog.h"

#include <algorithm>
#include <iterator>

#include <wx/button.h>
#include <wx/dialog.h>

#include "wizard/UiThread.h"

namespace {

bool IsInside(wxWindow* w, const wxWindow* ancestor)
{
    for (; w && ancestor; w = w->GetParent())
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

CWizardDialog::CWizardDialog(unsigned nIDTemplate) : CDialog(nIDTemplate) {}

CWizardDialog::~CWizardDialog()
{
    DestroyWindow();
    m_pages.clear();
}

CWizardPage* CWizardDialog::GetActivePage() const
{
    for (CWizardPage* p : m_pages)
        if (p->m_bActive)
            return p;
    return nullptr;
}

CWizardPage* CWizardDialog::GetPage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return nullptr;
    return *std::next(m_pages.begin(), index);
}

CWizardPage* CWizardDialog::FindPage(unsigned nTemplateID) const
{
    for (CWizardPage* p : m_pages)
        if (p->m_nTemplateID == nTemplateID)
            return p;
    return nullptr;
}

void CWizardDialog::BindPopupHandlers(wxDialog* dlg)
{
    // A click that waited in the queue while its button was switched off is no click.
    const auto whenEnabled = [this](int id, void (CWizardDialog::*handler)()) {
        return [this, id, handler](wxCommandEvent&) {
            if (wxWindow* b = GetDlgItem(id); b && b->IsEnabled())
                (this->*handler)();
        };
    };
    dlg->Bind(wxEVT_BUTTON, whenEnabled(ID_WIZNEXT, &CWizardDialog::OnNext), ID_WIZNEXT);
    dlg->Bind(wxEVT_BUTTON, whenEnabled(ID_WIZBACK, &CWizardDialog::OnBack), ID_WIZBACK);
    dlg->Bind(wxEVT_BUTTON, whenEnabled(ID_WIZFINISH, &CWizardDialog::OnFinish), ID_WIZFINISH);
    dlg->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, IDCANCEL);
    // The close box and Alt+F4 are Cancel; the pages decide whether the wizard really closes.
    dlg->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto())
            e.Veto();
        OnCancel();
    });
    dlg->Bind(wxEVT_CHAR_HOOK, &CWizardDialog::OnCharHook, this);
    dlg->SetEscapeId(wxID_NONE);
    dlg->SetAffirmativeId(wxID_NONE);
}

void CWizardDialog::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        // Escape anywhere in the wizard asks as Cancel does; the page itself never closes on it. The
        // question comes once the key has been handled: on Windows this handler runs in wx's keyboard
        // hook, and under Wine the key, still queued, reached the question box and answered it.
        m_hWnd->CallAfter([this] { OnCancel(); });
        return;
    }
    if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
        event.Skip();
        return;
    }
    // Enter on a button presses that button; anywhere else it presses the frame's default button,
    // "Next >" or, on the last page, "Finish" (nothing while neither can be pressed).
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && dynamic_cast<wxButton*>(focus)) {
        event.Skip();
        return;
    }
    for (int id : {ID_WIZNEXT, ID_WIZFINISH}) {
        wxWindow* button = GetDlgItem(id);
        if (button && button->IsShown() && button->IsEnabled()) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            return;
        }
    }
}

bool CWizardDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Tab moves on into the controls of the shown page: the page windows take part in the frame's
    // keyboard navigation.
    m_hWnd->SetWindowStyleFlag(m_hWnd->GetWindowStyleFlag() | wxTAB_TRAVERSAL);
    ShowFirstPage();
    return true;
}

bool CWizardDialog::ShowFirstPage()
{
    if (m_pages.empty())
        return false;
    CWizardPage* first = m_pages.front();
    if (!DeactivateActivePage())
        return false;
    EnableBack(false);
    if (m_pages.size() > 1) {
        EnableFinish(false);
        EnableNext(true);
    } else {
        EnableFinish(true);
        EnableNext(false);
    }
    return ActivatePage(first);
}

bool CWizardDialog::ActivatePage(CWizardPage* pPage)
{
    if (!pPage || !m_hWnd)
        return false;
    if (!pPage->m_bCreated) {
        if (!pPage->Create(m_hWnd))
            return false;
        pPage->m_bCreated = true;
        pPage->m_pWizard = this;
        if (!pPage->OnCreatePage())
            return false;
    }
    CWizardPage* previous = GetActivePage();
    if (!DeactivateActivePage())
        return false;

    wxWindow* page = pPage->GetSafeHwnd();
    wxWindow* placeholder = GetDlgItem(static_cast<int>(m_nPlaceholderID));
    if (page && placeholder)
        page->Move(placeholder->GetPosition());
    if (page) {
        page->Enable();
        page->Show();
        page->Refresh(true);
        page->Update();
    }
    pPage->OnSetActive();
    pPage->m_bActive = true;
    // The keyboard goes on in the page shown: a focus that is nowhere yet (the wizard opening) or
    // was left in the page just hidden moves to the page's first field.
    wxWindow* focus = wxWindow::FindFocus();
    if (page && (!focus || !focus->IsShown() || (previous && IsInside(focus, previous->GetSafeHwnd())))) {
        for (wxWindow* child : page->GetChildren())
            if (child->IsShown() && child->IsEnabled() && child->CanAcceptFocus()) {
                child->SetFocus();
                break;
            }
    }
    return true;
}

bool CWizardDialog::DeactivateActivePage()
{
    CWizardPage* active = GetActivePage();
    if (!active)
        return true;
    if (!active->OnKillActive())
        return false;
    if (wxWindow* page = active->GetSafeHwnd())
        page->Hide();
    active->m_bActive = false;
    return true;
}

void CWizardDialog::OnNext()
{
    Move(+1);
}

void CWizardDialog::OnBack()
{
    Move(-1);
}

void CWizardDialog::Move(int step)
{
    CWizardPage* active = GetActivePage();
    if (!active)
        return;
    // The page answers: -1 stays, 0 the neighbour in that direction, anything else a template id.
    const int result = step > 0 ? active->OnWizardNext() : active->OnWizardBack();
    if (result == -1)
        return;
    CWizardPage* target = nullptr;
    if (result == 0) {
        const auto it = std::find(m_pages.begin(), m_pages.end(), active);
        const auto index = std::distance(m_pages.begin(), it);
        if (it != m_pages.end())
            target = GetPage(static_cast<int>(index) + step);
    } else {
        target = FindPage(static_cast<unsigned>(result));
    }
    if (!target || !ActivatePage(target))
        return;
    // Back is there past the first page, Next before the last one; Finish on the last page only.
    if (step > 0) {
        if (target == m_pages.back()) {
            EnableNext(false);
            EnableFinish(true);
        }
        EnableBack(true);
    } else {
        if (target == m_pages.front()) {
            EnableBack(false);
            EnableFinish(false);
        }
        EnableNext(true);
    }
}

void CWizardDialog::OnFinish()
{
    CWizardPage* active = GetActivePage();
    if (active && !active->OnKillActive())
        return;
    for (CWizardPage* p : m_pages)
        if (p->m_bCreated && !p->OnWizardFinish())
            return;
    EndDialog(ID_WIZFINISH);
}

void CWizardDialog::OnCancel()
{
    for (CWizardPage* p : m_pages)
        if (p->m_bCreated && !p->OnQueryCancel())
            return;
    EndDialog(IDCANCEL);
}

void CWizardDialog::OnDestroy()
{
    for (CWizardPage* p : m_pages)
        DestroyPage(p);
    // A page that refused to go still loses its window with the frame, without OnDestroyPage.
    for (CWizardPage* p : m_pages)
        p->DestroyWindow();
}

bool CWizardDialog::DestroyPage(CWizardPage* pPage)
{
    if (!pPage->m_bCreated)
        return true;
    if (!pPage->OnKillActive())
        return false;
    pPage->OnDestroyPage();
    pPage->DestroyWindow();
    pPage->m_bCreated = false;
    return true;
}

// The installation worker calls these too: the change is made on the window thread while the
// caller waits, and not at all once the frame is gone.
void CWizardDialog::EnableButton(int nID, bool bEnable)
{
    RunOnWindowThread([this, nID, bEnable] {
        if (wxWindow* b = GetDlgItem(nID))
            b->Enable(bEnable);
    });
}

void CWizardDialog::EnableBack(bool bEnable)
{
    EnableButton(ID_WIZBACK, bEnable);
}

void CWizardDialog::EnableNext(bool bEnable)
{
    EnableButton(ID_WIZNEXT, bEnable);
}

void CWizardDialog::EnableFinish(bool bEnable)
{
    EnableButton(ID_WIZFINISH, bEnable);
}

void CWizardDialog::EnableCancel(bool bEnable)
{
    EnableButton(IDCANCEL, bEnable);
}
