// A logged-in FTP connection: current directory, folder creation, uploads, deletion, raw commands.
#pragma once
#include <memory>
#include <string>

#include "ftp/FtpSecurity.h"
#include "ftp/InternetConstants.h"
#include "ftp/TlsHandshakes.h"

class CFtpFileFind;
class FtpControl;

// What the user is told, and the log says, when there is no FTP connection to work with.
inline constexpr char kNoConnectionMessage[] = "An FTP connection has not been established.";

// Made by CInternetSession::GetFtpConnection. Used by one thread at a time, except Abort(). Every
// call is one operation with an overall deadline of the session's time-out (60 s by default): a
// server that is silent, trickles a listing or keeps sending continuation lines makes the call fail
// when it passes, and the connection is then dropped. A connection that has dropped makes every
// later call fail at once (IsConnected() then answers false). Calls that fail return false and keep
// the server's reply, or a description of what went wrong, for GetLastResponseInfo(); none of them
// throws. Nothing holding CR, LF or NUL is ever sent: such a call fails with reply code 0 and
// "Invalid character in command".
//
// Data connections are active (the server connects back to us), as asked. When the server cannot
// open an active data connection (it refuses PORT/EPRT, answers 425, or does not connect back within
// half of what is left of the operation's deadline), the one listing or upload is repeated in
// passive mode, within the same deadline, and the connection stays passive from then on; one log
// line says so. A data connection from any other address than the server's is closed unread.
class CFtpConnection {
public:
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // The current directory, such as "/" or "/home/joe" (PWD).
    bool GetCurrentDirectory(std::string& strDirName);
    // CWD to a remote folder path.
    bool SetCurrentDirectory(const std::string& strDirName);
    // MKD of a name or relative path (a trailing "/" is accepted as given).
    bool CreateDirectory(const std::string& strDirName);
    // STOR of a local file under the remote name. FTP_TRANSFER_TYPE_BINARY sends the bytes as they
    // are; FTP_TRANSFER_TYPE_ASCII sends text with Unix line ends (CR LF becomes LF), so that a
    // script arrives runnable on a Unix server whether or not the server converts ASCII uploads.
    // TYPE is only sent when the type changes. dwContext is accepted and not used.
    bool PutFile(const std::string& strLocalFile, const std::string& strRemoteFile,
                 unsigned long dwFlags = FTP_TRANSFER_TYPE_BINARY, DWORD_PTR dwContext = 1);
    // DELE of a file.
    bool Remove(const std::string& strFileName);
    // Sends QUIT (briefly waiting for the reply) and closes the control connection. Idempotent.
    void Close();

    // Thread-safe: may be called from any thread while another is blocked in a call of this
    // connection. The sockets are shut down, the blocked call returns within a fraction of a second
    // with a failure ("Connection aborted"), and the connection counts as dropped from then on.
    void Abort();

    bool IsConnected() const;
    // The server's last reply line (or a description of the last local failure, such as
    // "Connection timed out"), for log lines.
    std::string GetLastResponseInfo() const;
    // The code of the server's last reply (such as 550); 0 when the last failure was not a reply
    // (a time-out, a lost connection, a refused name).
    int GetLastReplyCode() const;
    // The server certificate's facts when the connection is encrypted (see
    // CInternetSession::SetFtpEncryption); null when it is plain.
    const TlsCertificateFacts* GetCertificate() const;
    // How the TLS handshakes of an encrypted connection went so far: the control connection's, and
    // each data connection's, resumed or full; all zero when it is plain. Kept after Close().
    TlsHandshakes GetTlsHandshakes() const;

private:
    friend class CInternetSession;
    friend class CFtpFileFind;
    friend int FtpCommand(CFtpConnection*, bool, unsigned long, const char*, DWORD_PTR, void**);
    explicit CFtpConnection(std::unique_ptr<FtpControl> control);

    std::unique_ptr<FtpControl> m_control;
};

// The raw command of the platform (FtpCommandA): sends lpszCommand on the connection's control
// channel. Non-zero when the server accepted it: a 2xx or 3xx final reply ("SITE chmod" answers
// 200); a 1xx reply is followed by the final one, which decides. A command holding CR, LF or NUL is
// not sent. fExpectResponse false: no data connection is opened; true is refused (0), since nothing
// reads a command's data. *phFtpCommand (when given) is set to null.
int FtpCommand(CFtpConnection* hConnect, bool fExpectResponse, unsigned long dwFlags, const char* lpszCommand,
               DWORD_PTR dwContext, void** phFtpCommand);

// Where the platform looks FtpCommandA up at run time, this gives its address, or null when it is
// missing; here it is always present.
using PFNFTPCOMMAND = int (*)(CFtpConnection*, bool, unsigned long, const char*, DWORD_PTR, void**);
PFNFTPCOMMAND LookupFtpCommand();
