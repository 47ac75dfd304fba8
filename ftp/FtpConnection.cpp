// A logged-in FTP connection.
#include "ftp/FtpConnection.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "core/Utf8Path.h"
#include "ftp/FtpControl.h"
#include "ftp/LineEnds.h"

CFtpConnection::CFtpConnection(std::unique_ptr<FtpControl> control) : m_control(std::move(control)) {}

const TlsCertificateFacts* CFtpConnection::GetCertificate() const
{
    return m_control->Certificate();
}

TlsHandshakes CFtpConnection::GetTlsHandshakes() const
{
    return m_control->Handshakes();
}

CFtpConnection::~CFtpConnection()
{
    Close();
}

bool CFtpConnection::GetCurrentDirectory(std::string& strDirName)
{
    return m_control->Pwd(strDirName);
}

bool CFtpConnection::SetCurrentDirectory(const std::string& strDirName)
{
    return m_control->Ok("CWD", strDirName);
}

bool CFtpConnection::CreateDirectory(const std::string& strDirName)
{
    return m_control->Ok("MKD", strDirName);
}

bool CFtpConnection::Remove(const std::string& strFileName)
{
    return m_control->Ok("DELE", strFileName);
}

// The local file is read in chunks by the source lambda, which Store calls with a buffer and its
// size; the lambda returns the bytes it filled, 0 at the end of the file, or -1 on a read error.
bool CFtpConnection::PutFile(const std::string& strLocalFile, const std::string& strRemoteFile, unsigned long dwFlags,
                             DWORD_PTR /*dwContext*/)
{
    if (!m_control->IsConnected())
        return false;
    // PathFromUtf8 makes a UTF-8 name such as "é.txt" open the right file on Windows, where a
    // narrow path would be read in the ANSI code page.
    std::ifstream in(PathFromUtf8(strLocalFile), std::ios::binary);
    if (!in) {
        m_control->SetLastResponse("Cannot open " + strLocalFile);
        return false;
    }
    // Any flag value other than FTP_TRANSFER_TYPE_ASCII is sent as binary.
    const bool ascii = dwFlags == FTP_TRANSFER_TYPE_ASCII;

    // pendingCR lives across calls of the lambda: a CR that ends one chunk is held back until the
    // next chunk shows whether an LF follows it.
    bool pendingCR = false;
    std::string raw;
    const FtpControl::Source source = [&](char* buf, std::size_t size) -> long {
        if (!ascii) {
            in.read(buf, static_cast<std::streamsize>(size));
            if (in.bad())
                return -1;
            return static_cast<long>(in.gcount());
        }
        // Converting never lengthens the text by more than the one CR held back from the last
        // chunk, so one byte of room is kept for it.
        for (;;) {
            // With a buffer of 8192 bytes, 8191 are read, so a held-back CR plus 8191 bytes still
            // fits.
            raw.resize(size - 1);
            in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
            if (in.bad())
                return -1;
            raw.resize(static_cast<std::size_t>(in.gcount()));
            // At the end of the file, a CR still held back has no LF after it and is sent on its
            // own.
            if (raw.empty()) {
                if (pendingCR) {
                    pendingCR = false;
                    buf[0] = '\r';
                    return 1;
                }
                return 0;
            }
            const std::string out = ToUnixLineEnds(raw, pendingCR);
            if (out.empty())
                continue;  // a chunk of one CR, held back
            std::copy(out.begin(), out.end(), buf);
            return static_cast<long>(out.size());
        }
    };
    return m_control->Store(strRemoteFile, ascii ? 'A' : 'I', source);
}

void CFtpConnection::Close()
{
    // Quit on a control that is no longer connected only releases the socket, so Close may be
    // called again, and again by the destructor.
    if (m_control)
        m_control->Quit();
}

void CFtpConnection::Abort()
{
    m_control->Abort();
}

bool CFtpConnection::IsConnected() const
{
    return m_control->IsConnected();
}

std::string CFtpConnection::GetLastResponseInfo() const
{
    return m_control->LastResponse();
}

int CFtpConnection::GetLastReplyCode() const
{
    return m_control->LastReplyCode();
}

int FtpCommand(CFtpConnection* hConnect, bool fExpectResponse, unsigned long /*dwFlags*/, const char* lpszCommand,
               DWORD_PTR /*dwContext*/, void** phFtpCommand)
{
    // Cleared first, so the handle is null on every return.
    if (phFtpCommand)
        *phFtpCommand = nullptr;
    if (!hConnect || !lpszCommand)
        return 0;
    // Refused before anything is sent; the reason is kept as the last response.
    if (fExpectResponse) {
        // No caller reads a command's data; refusing keeps the dialog in step.
        hConnect->m_control->SetLastResponse("Commands with a data connection are not supported");
        return 0;
    }
    // Command answers code 0 when nothing could be sent or no reply came, so 200 gives 1 and both
    // 550 and 0 give 0.
    const int code = hConnect->m_control->Command(lpszCommand).code;
    return (code >= 200 && code < 400) ? 1 : 0;
}

PFNFTPCOMMAND LookupFtpCommand()
{
    return &FtpCommand;
}
