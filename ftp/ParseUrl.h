// Splits an absolute address into service, server, object and port.
#pragma once
#include <string>

// False when strURL is not an absolute address ("scheme://server..."), for instance a bare host
// name, a port that is not a number from 0 to 65535, or a server name holding blanks or control
// characters. Otherwise true with:
//   dwServiceType  AFX_INET_SERVICE_FTP for "ftp", _FTPS for "ftps" (explicit TLS, so port 21),
//                  _HTTP for "http", _HTTPS for "https", else _UNK
//                  (scheme compared without regard to letter case);
//   strServer      the host, without user information ("joe:pw@") and port; may be empty ("ftp://");
//   strObject      the path with any query, "/" when the address has none;
//   nPort          the port written in the address, else the scheme's default (21, 80, 443; 0 for
//                  an unknown scheme).
bool AfxParseURL(const std::string& strURL, unsigned long& dwServiceType, std::string& strServer,
                 std::string& strObject, unsigned short& nPort);
