// The installation run: stages the package, recreates its folders in the chosen remote folder,
// uploads every file (images binary, the rest ASCII), marks the scripts executable, and opens the
// application's setup script in the browser.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpConnection.h"
#include "install/InstallView.h"

struct StagingResult;

// The transfer type of a staged file by its extension (the last "." of the part after the last "/"
// or "\"): FTP_TRANSFER_TYPE_BINARY for ".gif", ".jpg", ".jpeg" and ".png", else
// FTP_TRANSFER_TYPE_ASCII; *pbScript becomes 1 for ".cgi" (letter case never matters) and is left
// alone otherwise.
unsigned long GetTransferType(const std::string& strLocalPath, unsigned char* pbScript);

// Where one run installs to: copies of the wizard's state, taken when the run starts.
struct InstallTarget {
    // The folder page's connection, held for as long as the run goes on; never opened here.
    std::shared_ptr<CFtpConnection> pConnection;
    // The chosen remote folder ("/" or "/a/b/").
    std::string strFolderPath;
    // The site address; the setup script's address is built from it.
    std::string strSiteAddress;
    // The folder address typed at the URL prompt for this folder, if any.
    std::string strTypedFolderUrl;
    // A package file to install instead of the one the installer carries (benchmarks use it).
    std::string strPackagePath;
};

class CUploadEngine {
public:
    CUploadEngine(IInstallView& view, const InstallTarget& target);

    // One whole run, from disabling "< Back" and "Finish" to enabling them again. Never throws.
    void Run();

    // Asks the run to stop at the next file boundary (from any thread).
    void RequestStop() { m_bStop = true; }
    const std::atomic<bool>& StopFlag() const { return m_bStop; }

    // How the last run ended.
    enum class Ending { None, Completed, WithFailures, StagingFailed, Error, Stopped };
    Ending GetEnding() const { return m_ending; }
    int GetFailedFiles() const { return m_nFailed; }
    // The setup script's address the run handed to the browser (empty when it got no further).
    const std::string& GetLaunchAddress() const { return m_strLaunchAddress; }

private:
    struct Stopped {};
    void Transfer(StagingResult& staging);
    void UploadDirectory(StagingResult& staging, const std::string& strDir);
    void UploadFile(StagingResult& staging, const std::string& strName);
    void CheckConnection(const char* what);
    void Say(const std::string& strText, bool bLog = true);
    // Makes the view calls put off until now, then calls (if any), in one trip to the window.
    void ShowWith(std::function<void()> calls);

    IInstallView& m_view;
    InstallTarget m_target;
    std::atomic<bool> m_bStop{false};
    Ending m_ending = Ending::None;
    int m_nUploaded = 0;
    int m_nListed = 0;
    int m_nFailed = 0;
    std::string m_strLaunchAddress;
    PFNFTPCOMMAND m_pfnFtpCommand = nullptr;
    // View calls that end a file, made with the next line the page shows.
    std::vector<std::function<void()>> m_deferred;
};
