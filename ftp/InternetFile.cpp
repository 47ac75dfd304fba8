// The reply of an HTTP request.
#include "ftp/InternetFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

CInternetFile::CInternetFile(std::string body, long nStatusCode) : m_body(std::move(body)), m_nStatusCode(nStatusCode)
{
}

unsigned CInternetFile::Read(void* lpBuf, unsigned nCount)
{
    if (!lpBuf || m_pos >= m_body.size())
        return 0;
    // Clamps to what is left: a 100-byte body read 64 at a time gives 64, then 36, then 0.
    const std::size_t n = std::min<std::size_t>(nCount, m_body.size() - m_pos);
    std::memcpy(lpBuf, m_body.data() + m_pos, n);
    m_pos += n;
    return static_cast<unsigned>(n);
}

void CInternetFile::Close()
{
    // Later Reads then return 0; the status code is kept.
    m_body.clear();
    m_pos = 0;
}
