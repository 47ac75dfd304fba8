// The one error type of the Internet layer: what went wrong, with the server's reply when there was one.
#pragma once
#include <exception>
#include <string>

class CInternetException : public std::exception {
public:
    // nReplyCode: the server's reply code (such as 530), 0 when the error did not come from a reply.
    // strText: the text shown to the user: the server's reply line ("530 Login incorrect.") when
    // there is one, otherwise a short description ("Connection refused"); may be empty.
    CInternetException(int nReplyCode, std::string strText);

    // The error text; false (and an empty text) when there is none.
    bool GetErrorMessage(std::string& strText) const;
    int GetReplyCode() const { return m_nReplyCode; }
    const char* what() const noexcept override { return m_strText.c_str(); }

private:
    int m_nReplyCode;
    std::string m_strText;
};
