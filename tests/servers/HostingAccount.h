// A hosting account on real servers for tests: vsftpd (FTP, port 21) and lighttpd (HTTP with CGI,
// port 80) on a loopback address, with an account laid out like a shared host's.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "servers/TestCertificates.h"

// Moves the calling process into a network namespace of its own with only the loopback interface
// up, so that ports 21 and 80 on 127.0.0.1 are free and no traffic leaves the machine. Call it
// first thing in main(), before any thread exists. False (with the reason) when the process may not
// (not root): tests that need servers then skip.
bool EnterPrivateNetwork(std::string* pWhy = nullptr);
// Whether EnterPrivateNetwork succeeded in this process.
bool InPrivateNetwork();
// Why the process is not in a private network (empty when it is): the text for GTEST_SKIP.
std::string PrivateNetworkProblem();

// TLS on the FTP server (explicit, after AUTH TLS). Whenever it is on, a data connection under TLS
// must reuse the control connection's TLS session, and PBSZ/PROT work as usual.
enum class Tls {
    None,      // plain FTP only: AUTH TLS is refused
    Optional,  // TLS offered; logins and data connections in clear still allowed
    Required,  // a login in clear gets 530, a data connection in clear 522
};

struct AccountOptions {
    // true: vsftpd chroots into the login folder, which the client sees as "/". false: the login
    // folder is "/home/<user>" as on a shared host without chroot, and "/" lists the whole machine.
    bool chroot = true;
    // vsftpd ascii_upload_enable and ascii_download_enable: the server turns CR LF into LF in ASCII
    // uploads (and LF into CR LF in ASCII downloads). false: ASCII transfers are byte for byte.
    bool asciiConversion = false;
    // vsftpd chmod_enable: "SITE CHMOD" allowed.
    bool chmodAllowed = true;
    // vsftpd port_enable: active data connections (PORT/EPRT) allowed.
    bool activeAllowed = true;
    // The login folder holds public_html (with the folders below); false: it does not.
    bool publicHtml = true;
    // public_html is created empty.
    bool emptyPublicHtml = false;
    // Start lighttpd serving public_html.
    bool web = true;
    // CGI scripts run as the account's user (suexec-like); false: as www-data.
    bool cgiAsAccountUser = true;
    // Where both servers listen, a 127.x.x.x address (any other is refused). Tests keep 127.0.0.1
    // inside their private network; the sandbox uses a loopback address of its own (127.0.0.2) in
    // the machine's network.
    std::string address = "127.0.0.1";
    // TLS on the FTP server, and the certificate it presents (see TestCertificates; made only
    // when TLS is on).
    Tls tls = Tls::None;
    Certificate certificate = Certificate::CaSigned;
    // Lines appended to vsftpd.conf and to lighttpd.conf, for what the options above do not cover.
    // In vsftpd.conf a later line wins; lighttpd refuses a second "=" for a setting made before,
    // use ":=" to replace it.
    std::vector<std::string> ftpConfig;
    std::vector<std::string> webConfig;
    // Every not-found page says "404" (as most servers' own pages do), not only those below
    // /missing404/.
    bool notFoundSays404 = false;
    // Web addresses for folders outside public_html: a URL prefix such as "/~logs/" and the folder it
    // serves, relative to the login folder ("logs"). CGI runs there as in public_html.
    std::vector<std::pair<std::string, std::string>> webAliases;
};

// The account, its files and its servers exist from Start() until the destructor, which stops the
// servers by their process ids and removes every file it made. Layout of the login folder (the
// default options):
//   public_html/            the web root, served at http://<address>/
//     index.html
//     apps/  blog/  shop/   folders with folders
//     empty/                an empty folder
//     files-only/           a.txt, b.txt and nothing else
//     My Folder/            a name with a blank (holds note.txt)
//     nocgi/                a folder where CGI does not run: scripts come back as text
//   logs/  mail/  tmp/      folders beside the web root (tmp/ empty)
// The web server's not-found page says "Not Found" and never "404" (a custom page); any other
// missing file under /missing404/ gets a page that does contain "404". A ".cgi" file runs through
// its #! line only when it is executable (otherwise status 500), except below /nocgi/.
// The user (a fresh name, uid and password) exists only in the servers' own copies of /etc/passwd,
// /etc/shadow and /etc/group: in the servers' mount namespaces a folder of the account's is /etc,
// with these and copies of the other files of the machine's /etc and links to its folders, and the
// account's home/ is /home.
// Being a mount on a folder, it holds while the machine's user files are replaced (useradd, vipw). Everything lives in one fresh folder under $TMPDIR (when every
// folder on the way lets others pass, else /tmp); an account whose test process died without its
// destructor leaves that folder behind, and the next account started removes it.
class HostingAccount {
public:
    explicit HostingAccount(AccountOptions options = {});
    ~HostingAccount();
    HostingAccount(const HostingAccount&) = delete;
    HostingAccount& operator=(const HostingAccount&) = delete;

    // Makes the account and starts the servers and returns once both listen; false with Error()
    // set when something failed (a port already taken, a server missing or stopping at start, in
    // its own words), and then nothing of the account runs. Needs root.
    bool Start();
    const std::string& Error() const { return m_error; }

    const AccountOptions& Options() const { return m_options; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The FTP host as a user would type it ("127.0.0.1").
    const std::string& Host() const { return m_options.address; }
    // "http://<address>"
    std::string SiteAddress() const;
    // The login folder as the FTP client sees it: "/" (chroot) or "/home/<user>".
    std::string LoginFolder() const;
    // The local path of a remote absolute path (as the FTP client names it), or of the login folder
    // when ftpPath is empty. On Windows (under Wine) the same file through the Z: drive.
    std::string LocalPath(const std::string& ftpPath = {}) const;
    // The local path of public_html.
    std::string WebRoot() const;

    // Files of the account as its servers see them, for tests that plant or check them where the
    // test itself cannot: Unix owners and modes, names Windows refuses. Paths as LocalPath() takes
    // them. The permission bits of a file (links followed), or -1 when there is no such file.
    int Mode(const std::string& ftpPath) const;
    bool SetMode(const std::string& ftpPath, unsigned mode);
    // Hands a file or folder the test made (a link itself, never what it leads to) to the account's
    // user.
    bool GiveToUser(const std::string& ftpPath);
    // A folder of the account's user, with any name the server's system allows (a CR included).
    bool MakeUserFolder(const std::string& ftpPath);
    // A symbolic link of the account's user at ftpPath that leads to `target` as written.
    bool MakeLink(const std::string& ftpPath, const std::string& target);

    // The test certificates, in the account's folder (made by Start() when TLS is on; Made() tells).
    const TestCertificates& Certificates() const { return m_certificates; }
    // Restarts the FTP server presenting another certificate, at the same address with the same
    // user: every open FTP session ends. False with Error() set when it did not come back (then
    // no FTP server runs). Only with TLS on.
    bool ServeCertificate(Certificate certificate);

    // The FTP commands every client sent so far, in order, from the server's protocol log, each as
    // "VERB args" (the password replaced by "<password>").
    std::vector<std::string> Commands() const;
    // The server's whole protocol log.
    std::string ProtocolLog() const;

    // Ends every open FTP session (the per-connection server processes, by pid); the listener stays.
    void DropConnections();
    // Stops every open FTP session where it is (the server then neither reads nor answers), or lets
    // it go on; the listener stays.
    void FreezeConnections(bool frozen);
    // Stops the FTP server altogether.
    void StopFtp();

    // The process ids of the FTP listener and of the web server (-1 when not running).
    int FtpPid() const { return m_ftp.pid; }
    int WebPid() const { return m_web.pid; }
    // Every process the account started and still runs: each server, the process that holds its
    // namespaces, and the FTP sessions.
    std::vector<int> Processes() const;
    // The account's numeric user id.
    unsigned Uid() const { return m_uid; }
    // The folder that holds everything the account made (empty before Start()).
    const std::string& BaseFolder() const { return m_base; }

private:
    // One server runs as the only child of a small process that is the first process of a process
    // namespace of its own: killing that one process ends the server and everything it started.
    struct Server {
        int holder = -1;     // the namespace's first process, our child
        int pid = -1;        // the server itself
        int lifeline = -1;   // pipe whose closing (our exit, however it happens) ends the holder
    };
    bool StartServer(Server& server, const std::string& name, const std::vector<std::string>& argv,
                     const std::string& output);
    bool WaitUntilListening(Server& server, const std::string& name, int port, const std::string& output,
                            const std::string& readyLine = {}, const std::string& readyLog = {});
    void StopServer(Server& server);
    // vsftpd.conf for the options as they are now.
    std::string FtpConfig() const;
    bool StartFtp();

    AccountOptions m_options;
    std::string m_error;
    std::string m_user;
    std::string m_password;
    std::string m_base;      // everything the account made lives below this folder
    unsigned m_uid = 0;
    bool m_started = false;
    std::vector<std::pair<std::string, std::string>> m_binds;  // the account's folders over the machine's
    Server m_ftp;
    Server m_web;
    TestCertificates m_certificates;
#ifdef _WIN32
    // The connection to the account's broker on Linux (a SOCKET), which holds the account while it
    // is open; the bytes read past the last answer.
    unsigned long long m_broker = ~0ull;
    mutable std::string m_pending;
    // One request to the broker and the fields of its answer after "ok"; false with the reason in
    // `why` when the broker refused it or could not be reached.
    bool Ask(const std::vector<std::string>& request, std::vector<std::string>* answer = nullptr,
             std::string* why = nullptr) const;
#endif
};
