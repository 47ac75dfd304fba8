// The wizard's one state: what the site information page asks for, the connection the folder page
// opens and the folder it settles on. The application owns it and hands it to every page; pages read
// and write it instead of each other, and a worker thread gets copies of what it reads.
#pragma once
#include <memory>
#include <string>

class CFtpConnection;
class CInternetSession;
class IHostTrustStore;

// Where the site information page keeps its values between runs (the "Settings" section).
class ISiteSettings {
public:
    virtual ~ISiteSettings() = default;
    virtual std::string Read(const std::string& strEntry, const std::string& strDefault) = 0;
    virtual void Write(const std::string& strEntry, const std::string& strValue) = 0;
};

class CWizardState {
public:
    explicit CWizardState(ISiteSettings* pSettings = nullptr, IHostTrustStore* pHostTrust = nullptr);
    ~CWizardState();
    CWizardState(const CWizardState&) = delete;
    CWizardState& operator=(const CWizardState&) = delete;

    // Closes the connection (when nothing else holds it any more), then lets the session go.
    void ReleaseConnection();

    // Page 1.
    std::string m_strSiteAddress;
    std::string m_strFtpHost;
    std::string m_strUserName;
    std::string m_strPassword;
    ISiteSettings* m_pSettings = nullptr;
    // What is remembered of each FTP host's encryption (certificates trusted, consent to plain
    // FTP); without one every doubt is asked about and nothing is kept.
    IHostTrustStore* m_pHostTrust = nullptr;

    // Page 2. Shared: an installation run keeps the connection it uploads over for as long as it
    // runs, whatever the pages do with theirs meanwhile.
    std::shared_ptr<CInternetSession> m_pSession;
    std::shared_ptr<CFtpConnection> m_pConnection;
    // The chosen remote folder: "/" for the FTP root, otherwise "/" and each folder name followed by
    // "/".
    std::string m_strFolderPath;
    // The web address typed at the URL prompt (m_strTypedFolderUrl) for the folder it was typed for
    // (m_strTypedUrlFolder), when a probe adopted one; the setup script's address is built from it.
    std::string m_strTypedFolderUrl;
    std::string m_strTypedUrlFolder;
};
