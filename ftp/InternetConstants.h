// The values the Internet operations take, under the names the rest of the installer uses for them.
#pragma once
#include <cstdint>

using DWORD_PTR = std::uintptr_t;

// Transfer types of an FTP upload.
enum : unsigned long { FTP_TRANSFER_TYPE_ASCII = 1, FTP_TRANSFER_TYPE_BINARY = 2 };

// Listing and request flags.
enum : unsigned long { INTERNET_FLAG_TRANSFER_ASCII = 0x1, INTERNET_FLAG_RELOAD = 0x80000000 };

// Session access type: the machine's own Internet settings, proxy included.
enum : unsigned long { INTERNET_OPEN_TYPE_PRECONFIG = 0 };

// Port 0 asks for the service's default port (21 for FTP).
enum : unsigned short { INTERNET_INVALID_PORT_NUMBER = 0 };

// Services an address can name.
enum : unsigned long {
    AFX_INET_SERVICE_FTP = 1,
    AFX_INET_SERVICE_HTTP = 3,
    AFX_INET_SERVICE_HTTPS = 0x1001,
    AFX_INET_SERVICE_UNK = 0x1000,
    // FTP with explicit TLS (AUTH TLS on the FTP port), which the address demands.
    AFX_INET_SERVICE_FTPS = 0x1002,
};
