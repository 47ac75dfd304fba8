// Page 3: the installation page.
#include "pages/InstallPage.h"

#include <chrono>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include "wizard/MessageBox.h"
#include "install/UploadEngine.h"
#include "pages/FileList.h"
#include "res/ResourceIds.h"
#include "wizard/UiThread.h"
#include "wizard/WizardDialog.h"

CInstallPage::CInstallPage(CWizardState& state) : CWizardPage(IDD_INSTALL), m_state(state) {}

CInstallPage::~CInstallPage()
{
    // The window thread never waits for the worker while the worker waits for it; by now nothing
    // is left for the worker to wait on.
    if (m_pEngine)
        m_pEngine->RequestStop();
    if (m_pWorkerThread && m_pWorkerThread->joinable())
        m_pWorkerThread->join();
}

wxWindow* CInstallPage::CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r)
{
    if (c.id != IDC_INSTALL_FILES)
        return nullptr;
    return new CFileList(parent, c.id, r.GetPosition(), r.GetSize(), ListStyle(c));
}

void CInstallPage::DoDataExchange(CDataExchange& dx)
{
    CWizardPage::DoDataExchange(dx);
    m_listFiles = dynamic_cast<CFileList*>(GetDlgItem(IDC_INSTALL_FILES));
    m_progress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_INSTALL_PROGRESS));
}

bool CInstallPage::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    if (m_listFiles) {
        m_listFiles->InsertColumn(0, "Uploaded files", wxLIST_FORMAT_LEFT);
        // Exactly as wide as the list's outer rectangle, border included.
        m_listFiles->SetColumnWidth(0, m_listFiles->GetSize().GetWidth());
    }
    return true;
}

void CInstallPage::OnDestroy()
{
    m_listFiles = nullptr;
    m_progress = nullptr;
    CWizardPage::OnDestroy();
}

void CInstallPage::OnSetActive()
{
    if (m_pWorkerThread || !m_pWizard)
        return;
    InstallTarget target;
    target.pConnection = m_state.m_pConnection;
    target.strFolderPath = m_state.m_strFolderPath;
    if (m_state.m_strTypedUrlFolder == m_state.m_strFolderPath)
        target.strTypedFolderUrl = m_state.m_strTypedFolderUrl;
    target.strSiteAddress = m_state.m_strSiteAddress;
    target.strPackagePath = m_strPackageFile;
    m_bCloseWhenEnded = false;
    m_pEngine = std::make_unique<CUploadEngine>(static_cast<IInstallView&>(*this), target);
    try {
        std::weak_ptr<int> alive = m_lifetime;
        m_pWorkerThread = std::make_unique<std::thread>([this, alive] {
            m_pEngine->Run();
            // The last word of the worker: it waits for nothing after this. The page may be gone
            // by the time the window thread gets to it.
            wxTheApp->CallAfter([this, alive] {
                if (alive.lock())
                    OnRunEnded();
            });
        });
    } catch (const std::system_error&) {
        // No thread: nothing runs, and the page stays with the frame's buttons for the last page.
        m_pWorkerThread.reset();
    }
}

void CInstallPage::OnRunEnded()
{
    if (m_pWorkerThread && m_pWorkerThread->joinable())
        m_pWorkerThread->join();
    m_pWorkerThread.reset();
    if (m_bCloseWhenEnded && m_pWizard)
        m_pWizard->EndDialog(IDCANCEL);
}

int CInstallPage::OnWizardBack()
{
    return IsRunning() ? -1 : 0;
}

bool CInstallPage::OnWizardFinish()
{
    return !IsRunning();
}

bool CInstallPage::OnQueryCancel()
{
    // Once the user has said Yes, the run is being stopped: asking again would only keep the wizard
    // open behind a question nobody needs.
    if (m_bCloseWhenEnded || m_bAsking)
        return false;
    m_bAsking = true;
    const int answer = AfxMessageBox("Exit Installer?", MB_YESNOCANCEL);
    m_bAsking = false;
    if (answer != IDYES)
        return false;
    if (!m_pWorkerThread)
        return true;
    // A run is going on: the transfer under way is cut off (a server that has stopped answering
    // must not keep the user waiting), and the wizard closes once the worker has ended.
    m_bCloseWhenEnded = true;
    m_pEngine->RequestStop();
    if (m_state.m_pConnection)
        m_state.m_pConnection->Abort();
    SetDlgItemText(IDC_INSTALL_STATUS, "Stopping ...");
    if (m_pWizard)
        m_pWizard->EnableCancel(false);
    return false;
}

void CInstallPage::OnWindowThread(const std::function<void()>& fn)
{
    if (!m_pEngine) {
        RunOnWindowThread(fn);
        return;
    }
    // A request the worker queued before the run was being stopped shows nothing more: the page
    // says it is stopping, and nothing the worker was about to show may say otherwise.
    const std::atomic<bool>* stop = &m_pEngine->StopFlag();
    RunOnWindowThread(
        [stop, fn] {
            if (!*stop)
                fn();
        },
        stop);
}

void CInstallPage::Batch(const std::function<void()>& calls)
{
    // On the window thread the calls inside run at once.
    OnWindowThread(calls);
}

void CInstallPage::SetStatusText(const std::string& strText)
{
    OnWindowThread([this, strText] { SetDlgItemText(IDC_INSTALL_STATUS, strText); });
}

void CInstallPage::ShowMessage(const std::string& strMessage)
{
    OnWindowThread([strMessage] { AfxMessageBox(strMessage, MB_OK); });
}

void CInstallPage::Repaint()
{
    OnWindowThread([this] {
        if (!m_hWnd)
            return;
        // A paint forced sooner than a display frame after the last one shows the user nothing
        // more, yet costs the window thread a whole paint of the page (the list measures every row
        // it shows). What changed since is painted with the toolkit's own next frame.
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastPaint < kPaintInterval)
            return;
        m_hWnd->Update();
        m_lastPaint = std::chrono::steady_clock::now();
    });
}

void CInstallPage::ClearList()
{
    OnWindowThread([this] {
        if (m_listFiles)
            m_listFiles->DeleteAllItems();
    });
}

void CInstallPage::InsertListRow(int nIndex, const std::string& strText)
{
    OnWindowThread([this, nIndex, strText] {
        if (!m_listFiles)
            return;
        m_listFiles->ShowRow(m_listFiles->InsertItem(nIndex, wxString::FromUTF8(strText)));
    });
}

void CInstallPage::SetProgressRange(int nLower, int nUpper)
{
    OnWindowThread([this, nLower, nUpper] {
        if (m_progress) {
            // The bar counts from its lower bound; a 16-bit range as the control keeps it.
            m_progress->SetRange(std::max(1, (nUpper & 0xFFFF) - (nLower & 0xFFFF)));
            m_progress->SetValue(0);
        }
    });
}

void CInstallPage::SetProgressStep(int nStep)
{
    OnWindowThread([this, nStep] { m_nStep = nStep; });
}

void CInstallPage::StepProgress()
{
    OnWindowThread([this] {
        if (!m_progress)
            return;
        // Past the upper bound the bar starts again from the lower one.
        int next = m_progress->GetValue() + m_nStep;
        if (next > m_progress->GetRange())
            next = 0;
        m_progress->SetValue(next);
    });
}

void CInstallPage::SetProgressPos(int nPos)
{
    OnWindowThread([this, nPos] {
        if (m_progress)
            m_progress->SetValue(std::clamp(nPos, 0, m_progress->GetRange()));
    });
}

void CInstallPage::EnableBack(bool bEnable)
{
    OnWindowThread([this, bEnable] {
        if (m_pWizard)
            m_pWizard->EnableBack(bEnable);
    });
}

void CInstallPage::EnableFinish(bool bEnable)
{
    OnWindowThread([this, bEnable] {
        if (m_pWizard)
            m_pWizard->EnableFinish(bEnable);
    });
}

void CInstallPage::OpenInBrowser(const std::string& strURL)
{
    OnWindowThread([strURL] { wxLaunchDefaultBrowser(wxString::FromUTF8(strURL)); });
}
