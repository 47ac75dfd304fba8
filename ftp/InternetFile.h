// The reply of an HTTP request made with CInternetSession::OpenURL.
#pragma once
#include <string>

class CInternetFile {
public:
    explicit CInternetFile(std::string body, long nStatusCode = 0);
    // Copies up to nCount bytes of the body, continuing where the last Read stopped; 0 at the end.
    unsigned Read(void* lpBuf, unsigned nCount);
    void Close();
    long GetStatusCode() const { return m_nStatusCode; }

private:
    std::string m_body;
    std::size_t m_pos = 0;
    long m_nStatusCode;
};
