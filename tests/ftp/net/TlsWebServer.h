// lighttpd serving HTTPS on loopback with a certificate from a CA the test makes, for the HTTPS
// cases no plain test server covers.
#pragma once
#include <string>

class TlsWebServer {
public:
    TlsWebServer();
    // Stops lighttpd by its process id and removes the folder it ran from.
    ~TlsWebServer();
    TlsWebServer(const TlsWebServer&) = delete;
    TlsWebServer& operator=(const TlsWebServer&) = delete;

    // Makes the CA and the server certificate (for 127.0.0.1), writes index.txt holding body and
    // starts lighttpd; false with Error() when something is missing or failed.
    bool Start(const std::string& body);
    const std::string& Error() const { return m_error; }
    unsigned short Port() const { return m_port; }
    // The PEM file of the test's CA.
    std::string CaFile() const { return m_dir + "/ca.pem"; }

private:
    std::string m_dir;
    std::string m_error;
    unsigned short m_port = 0;
    int m_pid = -1;
};
