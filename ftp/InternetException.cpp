// The Internet layer's error type.
#include "ftp/InternetException.h"

#include <utility>

CInternetException::CInternetException(int nReplyCode, std::string strText)
    : m_nReplyCode(nReplyCode), m_strText(std::move(strText))
{
}

bool CInternetException::GetErrorMessage(std::string& strText) const
{
    strText = m_strText;
    // Only the text decides the result: an empty text gives false even with a non-zero reply code.
    return !m_strText.empty();
}
