// Proves that CGI scripts run in the chosen remote folder: uploads "test.cgi" there, marks it
// executable, requests it over HTTP at the folder's web address, asks the user for the folder's
// address when the derived one leads nowhere, and removes the script again.
#pragma once
#include <string>

#include "verify/ProbeView.h"

class CFtpConnection;
class CInternetSession;

// What one request of the test script showed: found when the address leads to something (neither a
// 404 status nor a body that says "404" in its first bytes), ran when the reply begins with "1". A
// redirect left unfollowed (3xx) is neither.
struct TestScriptVerdict {
    bool found = false;
    bool ran = false;
};
TestScriptVerdict JudgeTestScriptReply(long nStatusCode, const std::string& strFirstBytes);

class CTestScriptProbe {
public:
    // strSiteAddress: the site address of the wizard's state. The probe works on its own copy, which
    // it trims and may replace with a folder address typed at the prompt (SiteAddress() tells).
    CTestScriptProbe(IProbeView& view, CInternetSession* pSession, CFtpConnection* pConnection,
                     std::string strSiteAddress);

    // "Next >" on the folder page, once the controls are read: 0 to go on, -1 to stay. Shows and logs
    // every failure; removes the remote "test.cgi" once the probe got as far as the chosen folder.
    int OnWizardNext(const std::string& strFolderPath);

    // The probe itself: true when the test script ran; otherwise false with strError set.
    bool VerifyDestination(const std::string& strFolderPath, std::string& strError);

    // One request of strURL, judged by JudgeTestScriptReply. A request that fails (no such host, a
    // refused connection, a time-out) counts as not found; it is logged.
    static void CheckTestScript(CInternetSession& session, const std::string& strURL, int& found, int& ran);

    // Whether the last probe changed into the chosen folder (so "test.cgi" there is ours to remove).
    bool ReachedFolder() const { return m_bReachedFolder; }
    // The folder address the user typed at the prompt and that found the script; empty when the
    // derived address was used.
    const std::string& TypedFolderUrl() const { return m_strTypedFolderUrl; }
    // The site address as the probe left it, and whether a typed folder address replaced it.
    const std::string& SiteAddress() const { return m_strSiteAddress; }
    bool SiteAddressReplaced() const { return m_bSiteAddressReplaced; }

private:
    bool PromptAndRetry(const std::string& strTestUrl, std::string& strError);

    IProbeView& m_view;
    CInternetSession* m_pSession;
    CFtpConnection* m_pConnection;
    std::string m_strSiteAddress;
    bool m_bSiteAddressReplaced = false;
    bool m_bReachedFolder = false;
    std::string m_strTypedFolderUrl;
};
