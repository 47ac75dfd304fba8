// Proves that CGI scripts run in the chosen remote folder: uploads "test.cgi" there, marks it
// executable, requests it over HTTP at the folder's web address, asks the user for the folder's
// address when the derived one leads nowhere, and removes the script again.
#pragma once
#include <string>

#include "verify/ProbeView.h"

class CFtpConnection;
class CInternetSession;

class CTestScriptProbe {
public:
    // strSiteAddress is the site information page's member: the probe trims it and may replace it.
    CTestScriptProbe(IProbeView& view, CInternetSession* pSession, CFtpConnection* pConnection,
                     std::string& strSiteAddress);

    // "Next >" on the folder page, once the controls are read: 0 to go on, -1 to stay. Shows and logs
    // every failure; removes the remote "test.cgi" once the probe got as far as the chosen folder.
    int OnWizardNext(const std::string& strFolderPath);

    // The probe itself: true when the test script ran; otherwise false with strError set.
    bool VerifyDestination(const std::string& strFolderPath, std::string& strError);

    // One request of strURL: found is 1 when the first bytes of the reply hold no "404", ran is 1
    // when they begin with "1". Whatever the request throws is dropped.
    static void CheckTestScript(CInternetSession& session, const std::string& strURL, int& found, int& ran);

    // Whether the last probe changed into the chosen folder (so "test.cgi" there is ours to remove).
    bool ReachedFolder() const { return m_bReachedFolder; }
    // The folder address the user typed at the prompt and that found the script; empty when the
    // derived address was used.
    const std::string& TypedFolderUrl() const { return m_strTypedFolderUrl; }

private:
    bool PromptAndRetry(const std::string& strTestUrl, std::string& strError);

    IProbeView& m_view;
    CInternetSession* m_pSession;
    CFtpConnection* m_pConnection;
    std::string& m_strSiteAddress;
    bool m_bReachedFolder = false;
    std::string m_strTypedFolderUrl;
};
