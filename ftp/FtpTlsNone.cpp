// Explicit TLS for FTP where this build has none: a session that asks for it is told so.
#include "ftp/FtpTls.h"

std::unique_ptr<FtpTls> FtpTls::Create(const std::string&, const std::string&, std::string* why)
{
    if (why)
        *why = "Encryption is not available in this build";
    return nullptr;
}

int FtpTls::Buffered(const Poco::Net::Socket&)
{
    return 0;
}
