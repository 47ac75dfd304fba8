// Page 3: the installation, shown as it happens in a status line, a progress bar and a file list.
// Showing the page starts a run on a worker thread; the page carries the worker's requests out on the
// window thread.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "install/InstallView.h"
#include "pages/FileList.h"
#include "pages/WizardState.h"
#include "wizard/WizardPage.h"

class CUploadEngine;
class wxGauge;

class CInstallPage : public CWizardPage, private IInstallView {
public:
    explicit CInstallPage(CWizardState& state);
    ~CInstallPage() override;

    void OnSetActive() override;
    bool OnQueryCancel() override;
    // While a run goes on the page is not left, whatever the buttons show: a click queued while the
    // window was busy may arrive after the buttons were enabled for the next run.
    int OnWizardBack() override;
    bool OnWizardFinish() override;

    // Whether a run is going on.
    bool IsRunning() const { return m_pWorkerThread != nullptr; }
    // The engine of the current or last run (for tests and the benchmark).
    const CUploadEngine* GetEngine() const { return m_pEngine.get(); }
    // Runs from now on install this package file instead of the one the installer carries (the
    // benchmark's package).
    void SetPackageFile(const std::string& strPath) { m_strPackageFile = strPath; }

    CFileList* m_listFiles = nullptr;
    wxGauge* m_progress = nullptr;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
    wxWindow* CreateCustomControl(const ControlTemplate& c, wxWindow* parent, const wxRect& r) override;
    void OnDestroy() override;

private:
    // IInstallView, called by the worker.
    void SetStatusText(const std::string& strText) override;
    void ShowMessage(const std::string& strMessage) override;
    void Repaint() override;
    void ClearList() override;
    void InsertListRow(int nIndex, const std::string& strText) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressStep(int nStep) override;
    void StepProgress() override;
    void SetProgressPos(int nPos) override;
    void EnableBack(bool bEnable) override;
    void EnableFinish(bool bEnable) override;
    void OpenInBrowser(const std::string& strURL) override;
    void Batch(const std::function<void()>& calls) override;

    // Runs fn on the window thread while the worker waits; gives up once the run is being stopped.
    void OnWindowThread(const std::function<void()>& fn);
    // The worker has ended (on the window thread).
    void OnRunEnded();

    CWizardState& m_state;
    std::unique_ptr<CUploadEngine> m_pEngine;
    std::unique_ptr<std::thread> m_pWorkerThread;
    int m_nStep = 1;
    // When Repaint() last painted, and how soon after that it paints again.
    std::chrono::steady_clock::time_point m_lastPaint;
    static constexpr std::chrono::milliseconds kPaintInterval{16};
    std::string m_strPackageFile;
    bool m_bCloseWhenEnded = false;
    // "Exit Installer?" is open.
    bool m_bAsking = false;
    // Expires with the page, so that a notice the worker queued never reaches a page that is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
