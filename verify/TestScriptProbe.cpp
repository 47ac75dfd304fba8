// The test-script probe of the chosen remote folder.
#include "verify/TestScriptProbe.h"

#include <utility>

#include "core/InstallerCore.h"
#include "ftp/InternetSession.h"
#include "res/ResourceIds.h"
#include "verify/FolderUrl.h"

namespace {

constexpr const char* kCgiBinError = " Script will need to be installed under cgi-bin directory.";

std::string VerifyingLine(const std::string& url)
{
    return "Verifying directory at " + url + "....       ";
}

} // namespace

CTestScriptProbe::CTestScriptProbe(IProbeView& view, CInternetSession* pSession, CFtpConnection* pConnection,
                                   std::string strSiteAddress)
    : m_view(view), m_pSession(pSession), m_pConnection(pConnection), m_strSiteAddress(std::move(strSiteAddress))
{
}

int CTestScriptProbe::OnWizardNext(const std::string& strFolderPath)
{
    if (strFolderPath.empty()) {
        m_view.ShowMessage("You must select destination folder");
        return -1;
    }
    // A failed reconnection after "< Back" leaves no connection while "Next >" is enabled.
    if (!m_pConnection || !m_pSession) {
        m_view.ShowMessage(kNoConnectionMessage);
        theCore.Log(kNoConnectionMessage);
        return -1;
    }

    std::string strError;
    const bool verified = VerifyDestination(strFolderPath, strError);
    // Only a probe that reached the chosen folder put a "test.cgi" there; elsewhere a file of that
    // name would be the user's own.
    if (m_bReachedFolder)
        m_pConnection->Remove("test.cgi");

    if (verified) {
        theCore.Log("Directory verified.");
        m_view.SetStatusText("");
        return 0;
    }
    const std::string message = "Verification failed.\nError:" + strError;
    m_view.ShowMessage(message);
    theCore.Log(message);
    m_view.SetStatusText("");
    return -1;
}

bool CTestScriptProbe::VerifyDestination(const std::string& strFolderPath, std::string& strError)
{
    m_bReachedFolder = false;
    m_strTypedFolderUrl.clear();

    const std::string local = theCore.SaveResourceToTemp(IDR_TEST_CGI, "TESTCGI", "test.cgi");
    if (local.empty()) {
        strError = "Failed to generate test.cgi file.";
        return false;
    }
    const std::string testUrl = BuildFolderUrl(m_strSiteAddress, strFolderPath, "test.cgi");
    const std::string verifying = VerifyingLine(testUrl);
    m_view.SetStatusText(verifying);
    theCore.Log(verifying);

    if (!m_pConnection->SetCurrentDirectory(strFolderPath)) {
        strError = "Failed to set current directory on server";
        return false;
    }
    m_bReachedFolder = true;
    if (!m_pConnection->PutFile(local, "test.cgi", FTP_TRANSFER_TYPE_ASCII, 1)) {
        strError = "Failed to upload test.cgi file";
        return false;
    }
    if (PFNFTPCOMMAND pfnFtpCommand = LookupFtpCommand()) {
        void* hCommand = nullptr;
        const char* command = "SITE chmod 755 test.cgi";
        const int accepted = pfnFtpCommand(m_pConnection, false, FTP_TRANSFER_TYPE_BINARY, command, 1, &hCommand);
        theCore.Log(std::string(command) + (accepted ? " OK." : " FALED."));
    }

    int found = 0, ran = 0;
    CheckTestScript(*m_pSession, testUrl, found, ran);
    if (found && ran)
        return true;
    if (found) {
        strError = kCgiBinError;
        return false;
    }
    return PromptAndRetry(testUrl, strError);
}

bool CTestScriptProbe::PromptAndRetry(const std::string& strTestUrl, std::string& strError)
{
    theCore.Log(strTestUrl + "  is not valid  URL, asking  user for correct one...");
    // The prompt's own text: it starts as the (trimmed) site address and keeps what was typed,
    // shortened, from one retry to the next.
    std::string prompt = m_strSiteAddress;
    for (;;) {
        if (!m_view.AskFolderUrl(prompt)) {
            strError = kCgiBinError;
            return false;
        }
        m_view.BeginWaitCursor();
        theCore.Log("User typed " + prompt);
        const std::string retryUrl = RetryAddress(prompt);
        const std::string verifying = VerifyingLine(retryUrl);
        m_view.SetStatusText(verifying);
        theCore.Log(verifying);

        int found = 0, ran = 0;
        CheckTestScript(*m_pSession, retryUrl, found, ran);
        if (!found) {
            m_view.EndWaitCursor();
            continue;
        }
        // The typed address replaces the site address, and is kept as this folder's address.
        m_strSiteAddress = prompt;
        m_bSiteAddressReplaced = true;
        m_strTypedFolderUrl = prompt;
        if (!ran)
            strError = kCgiBinError;
        m_view.EndWaitCursor();
        return ran != 0;
    }
}

TestScriptVerdict JudgeTestScriptReply(long nStatusCode, const std::string& strFirstBytes)
{
    TestScriptVerdict verdict;
    // A redirect the session did not follow (it leads to another host) shows nothing of this folder:
    // whatever its body says, the script was not reached.
    if (strFirstBytes.empty() || (nStatusCode >= 300 && nStatusCode < 400))
        return verdict;
    // A not-found page need not say "404" (a server's own page may be anything), but its status does.
    verdict.found = nStatusCode != 404 && strFirstBytes.find("404") == std::string::npos;
    verdict.ran = strFirstBytes[0] == '1';
    return verdict;
}

void CTestScriptProbe::CheckTestScript(CInternetSession& session, const std::string& strURL, int& found, int& ran)
{
    found = 0;
    ran = 0;
    try {
        std::unique_ptr<CInternetFile> file = session.OpenURL(strURL);
        if (!file)
            return;
        char buffer[2048];
        const unsigned read = file->Read(buffer, sizeof buffer);
        const TestScriptVerdict verdict = JudgeTestScriptReply(file->GetStatusCode(), std::string(buffer, read));
        found = verdict.found ? 1 : 0;
        ran = verdict.ran ? 1 : 0;
        file->Close();
    } catch (const CInternetException& e) {
        // No such host, a refused connection, a time-out, a malformed address: "not found", which
        // leads to the prompt.
        theCore.Log("Request of " + strURL + " failed: " + e.what());
    }
}
