// Splits an absolute address into service, server, object and port.
#include "ftp/ParseUrl.h"

#include <cctype>

#include "ftp/InternetConstants.h"

namespace {

bool IsSchemeChar(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool AfxParseURL(const std::string& strURL, unsigned long& dwServiceType, std::string& strServer,
                 std::string& strObject, unsigned short& nPort)
{
    const std::size_t sep = strURL.find("://");
    // The scheme must be non-empty and start with a letter; "ftp.example.com" without "://" fails
    // here.
    if (sep == std::string::npos || sep == 0 || !std::isalpha(static_cast<unsigned char>(strURL[0])))
        return false;
    for (std::size_t i = 0; i < sep; ++i)
        if (!IsSchemeChar(static_cast<unsigned char>(strURL[i])))
            return false;
    const std::string scheme = Lower(strURL.substr(0, sep));

    const std::size_t authStart = sep + 3;
    std::size_t authEnd = strURL.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
        authEnd = strURL.size();
    std::string authority = strURL.substr(authStart, authEnd - authStart);
    // User information ("joe:secret@") never reaches the server name; a password may hold "@".
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);

    std::string host;
    std::string port;
    bool hasPort = false;
    // A bracketed IPv6 literal keeps its colons: "[::1]:2121" gives host "::1" and port "2121";
    // anything but ":" after "]" fails.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            hasPort = true;
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        // Without brackets the first colon ends the host; with no colon, substr up to npos takes
        // the whole authority.
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            port = authority.substr(colon + 1);
        }
    }
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces, control bytes and DEL fail; bytes above 0x7f pass, so UTF-8 host names are kept.
        if (u <= ' ' || u == 0x7f)
            return false;
    }

    unsigned long service = AFX_INET_SERVICE_UNK;
    unsigned short defaultPort = 0;
    if (scheme == "ftp") {
        service = AFX_INET_SERVICE_FTP;
        defaultPort = 21;
    } else if (scheme == "ftps") {
        service = AFX_INET_SERVICE_FTPS;
        defaultPort = 21;
    } else if (scheme == "http") {
        service = AFX_INET_SERVICE_HTTP;
        defaultPort = 80;
    } else if (scheme == "https") {
        service = AFX_INET_SERVICE_HTTPS;
        defaultPort = 443;
    }

    unsigned short portNumber = defaultPort;
    if (hasPort && !port.empty()) {
        // Six or more digits fail before any accumulation, so value cannot overflow; "021" has
        // three digits and gives 21.
        if (port.size() > 5)
            return false;
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        // Five digits reach 99999, so a value such as 70000 fails here; 0 is accepted.
        if (value > 65535)
            return false;
        portNumber = static_cast<unsigned short>(value);
    }

    std::string object = strURL.substr(authEnd);
    // The object keeps any query and fragment; an address ending at the authority gets "/".
    if (object.empty() || object[0] != '/')
        object = std::string(1, '/') + object;

    // The outputs are written only here, so every earlier return of false leaves them as they
    // were.
    dwServiceType = service;
    strServer = host;
    strObject = object;
    nPort = portNumber;
    return true;
}
