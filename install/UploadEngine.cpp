// The installation run.
#include "install/UploadEngine.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/InstallerCore.h"
#include "core/TempFolder.h"
#include "install/PackageStaging.h"
#include "verify/FolderUrl.h"

namespace {

// The connection is gone: the run cannot go on.
struct ConnectionLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool SameLetters(const std::string& a, const char* b)
{
    std::string lower = a;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == b;
}

// The depths that hold directories, shallowest first; a depth without directories is stepped over.
std::vector<int> Depths(const StagingResult& staging)
{
    std::vector<int> depths;
    for (const auto& level : staging.mapLevelDirs)
        depths.push_back(level.first);
    std::sort(depths.begin(), depths.end());
    return depths;
}

std::string StagedPath(const std::string& strTempDir, const std::string& strName)
{
    return strTempDir + "/" + strName;
}

} // namespace

unsigned long GetTransferType(const std::string& strLocalPath, unsigned char* pbScript)
{
    const std::size_t slash = strLocalPath.find_last_of("/\\");
    const std::string leaf = slash == std::string::npos ? strLocalPath : strLocalPath.substr(slash + 1);
    const std::size_t dot = leaf.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : leaf.substr(dot);
    for (const char* image : {".gif", ".jpg", ".jpeg", ".png"})
        if (SameLetters(extension, image))
            return FTP_TRANSFER_TYPE_BINARY;
    if (SameLetters(extension, ".cgi") && pbScript)
        *pbScript = 1;
    return FTP_TRANSFER_TYPE_ASCII;
}

CUploadEngine::CUploadEngine(IInstallView& view, const InstallTarget& target) : m_view(view), m_target(target) {}

void CUploadEngine::Say(const std::string& strText, bool bLog)
{
    if (bLog)
        theCore.Log(strText);
    ShowWith([this, strText] {
        m_view.SetStatusText(strText);
        m_view.Repaint();
    });
}

void CUploadEngine::ShowWith(std::function<void()> calls)
{
    // What ended the last file (its progress step, list row and repaint) goes with the next line the
    // page shows, in the same order, in one trip to the window: each trip costs the worker a wait for
    // the window thread, and there is nothing else to show in between.
    auto batch = std::make_shared<std::vector<std::function<void()>>>(std::move(m_deferred));
    m_deferred.clear();
    if (calls)
        batch->push_back(std::move(calls));
    if (batch->empty())
        return;
    m_view.Batch([batch] {
        for (const auto& call : *batch)
            call();
    });
}

void CUploadEngine::CheckConnection(const char* what)
{
    if (!m_target.pConnection->IsConnected())
        throw ConnectionLost(std::string(what) + ": the connection to the server was lost (" +
                             m_target.pConnection->GetLastResponseInfo() + ")");
}

void CUploadEngine::Run()
{
    m_ending = Ending::None;
    m_nUploaded = m_nListed = m_nFailed = 0;
    m_strLaunchAddress.clear();

    m_view.EnableBack(false);
    m_view.EnableFinish(false);
    m_view.ClearList();

    StagingResult staging;
    const bool staged = m_target.strPackagePath.empty() ? StagePackage(m_view, staging)
                                                        : StagePackageFile(m_view, staging, m_target.strPackagePath);
    if (!staged) {
        m_ending = Ending::StagingFailed;
    } else {
        Transfer(staging);
    }
    m_view.EnableBack(true);
    m_view.EnableFinish(true);
}

void CUploadEngine::Transfer(StagingResult& staging)
{
    m_pfnFtpCommand = LookupFtpCommand();
    theCore.Log("Transfering ...");
    m_view.SetStatusText("Transfering ...");

    m_nUploaded = 0;
    m_view.SetProgressRange(0, staging.nFileCount);
    m_view.SetProgressStep(1);

    try {
        if (!m_target.pConnection)
            throw ConnectionLost("no connection to the server");
        // Everything below goes relative to the chosen folder: without it, the files would land
        // wherever the connection happens to be.
        if (!m_target.pConnection->SetCurrentDirectory(m_target.strFolderPath))
            throw ConnectionLost("Failed to set current directory " + m_target.strFolderPath + " on server: " +
                                 m_target.pConnection->GetLastResponseInfo());
        for (int depth : Depths(staging))
            for (const std::string& dir : staging.mapLevelDirs[depth])
                UploadDirectory(staging, dir);
    } catch (const Stopped&) {
        m_deferred.clear();
        theCore.Log("Installation stopped at the user's request");
        RemoveStagedFiles(staging.mapDirFiles, staging.mapLevelDirs, staging.strTempDir);
        m_ending = Ending::Stopped;
        return;
    } catch (const std::exception& e) {
        theCore.Log(e.what());
        if (m_bStop) {
            // The user's stop cut the transfer under way off: that is the stop, not an error.
            m_deferred.clear();
            theCore.Log("Installation stopped at the user's request");
            RemoveStagedFiles(staging.mapDirFiles, staging.mapLevelDirs, staging.strTempDir);
            m_ending = Ending::Stopped;
            return;
        }
        // What was sent before stays on the server; nothing here claims the run worked.
        const std::string message = "Error uploading file";
        RemoveStagedFiles(staging.mapDirFiles, staging.mapLevelDirs, staging.strTempDir);
        ShowWith({});
        m_view.ClearList();
        m_view.SetProgressPos(0);
        m_view.SetStatusText(message);
        theCore.Log(message);
        if (!m_bStop)
            m_view.ShowMessage(message);
        m_ending = Ending::Error;
        return;
    }

    // A complete run leaves the bar full, as the user expects of "Done"; a run with failures empties it.
    const int nFinalPos = m_nFailed > 0 ? 0 : staging.nFileCount;
    ShowWith([this, nFinalPos] { m_view.SetProgressPos(nFinalPos); });
    if (m_nFailed > 0) {
        const std::string message = std::to_string(m_nFailed) + " of the " + std::to_string(staging.nFileCount) +
                                    " files could not be uploaded. The installer's log, QVInstaller.log, lists them.";
        Say(message);
        RemoveStagedFiles(staging.mapDirFiles, staging.mapLevelDirs, staging.strTempDir);
        m_view.ShowMessage(message);
        m_ending = Ending::WithFailures;
        return;
    }

    Say("Done. Launching Web Browser...");
    m_strLaunchAddress = SetupScriptAddress(m_target.strSiteAddress,
                                            m_target.strFolderPath, m_target.strTypedFolderUrl, staging.strTopFolder);
    m_view.OpenInBrowser(m_strLaunchAddress);
    theCore.Log("Done");
    m_view.SetStatusText("Done");
    RemoveStagedFiles(staging.mapDirFiles, staging.mapLevelDirs, staging.strTempDir);
    m_ending = Ending::Completed;
}

void CUploadEngine::UploadDirectory(StagingResult& staging, const std::string& strDir)
{
    if (m_bStop)
        throw Stopped();
    CFtpConnection& connection = *m_target.pConnection;
    const bool created = connection.CreateDirectory(strDir);
    if (!created)
        CheckConnection(("Creating directory " + strDir).c_str());
    Say("Created directory " + strDir);
    // A folder that is already there is refused as well (a second installation over the first); the
    // files that follow tell whether it really is missing.
    if (!created)
        theCore.Log("The server did not create the directory " + strDir + ": " + connection.GetLastResponseInfo());

    const auto files = staging.mapDirFiles.find(strDir);
    if (files == staging.mapDirFiles.end())
        return;
    for (const std::string& name : files->second)
        UploadFile(staging, name);
}

void CUploadEngine::UploadFile(StagingResult& staging, const std::string& strName)
{
    if (m_bStop)
        throw Stopped();
    CFtpConnection& connection = *m_target.pConnection;
    ++m_nUploaded;
    const std::string localPath = StagedPath(staging.strTempDir, strName);
    Say("Uploading " + strName + " (" + std::to_string(m_nUploaded) + "/" + std::to_string(staging.nFileCount) + ")");

    unsigned char bScript = 0;
    const unsigned long type = GetTransferType(localPath, &bScript);
    bool sent = false;
    if (staging.setUnpackFailed.count(strName)) {
        // Its staged copy is missing or partial: a partial file must never reach the server.
        theCore.Log("Not uploaded: " + strName + " could not be unpacked from the package");
    } else {
        sent = connection.PutFile(localPath, strName, type, 1);
        if (!sent) {
            CheckConnection(("Uploading " + strName).c_str());
            theCore.Log("Failed to upload " + strName + ": " + connection.GetLastResponseInfo());
        }
    }
    RemoveBelowNoFollow(staging.strTempDir, strName, false);

    if (sent && bScript && m_pfnFtpCommand) {
        const std::string command = "SITE chmod 755 " + strName;
        void* hCommand = nullptr;
        const int accepted = m_pfnFtpCommand(&connection, false, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 1, &hCommand);
        if (!accepted)
            CheckConnection(command.c_str());
        theCore.Log(command + (accepted ? ". OK." : ". Failed."));
    }
    m_deferred.push_back([this] { m_view.StepProgress(); });
    if (!sent) {
        ++m_nFailed;
        return;
    }
    const int row = m_nListed++;
    m_deferred.push_back([this, row, strName] {
        m_view.InsertListRow(row, strName);
        m_view.Repaint();
    });
}
