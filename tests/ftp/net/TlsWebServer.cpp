// lighttpd with mod_openssl on loopback for the HTTPS tests.
#include "TlsWebServer.h"

#ifdef _WIN32

// Windows: the CA, the certificate and lighttpd are made and started by forking openssl and lighttpd,
// which a Windows program under Wine cannot; the HTTPS cases skip with this reason.
TlsWebServer::TlsWebServer() = default;
TlsWebServer::~TlsWebServer() = default;

// On Windows Start always fails with this reason, and because m_pid stays -1 and m_dir stays empty
// the destructor has nothing to stop or remove.
bool TlsWebServer::Start(const std::string&)
{
    m_error = "the HTTPS test server forks openssl and lighttpd, which a Windows program cannot";
    return false;
}

#else

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

TlsWebServer::TlsWebServer() = default;

TlsWebServer::~TlsWebServer()
{
    // m_pid is -1 when Start never forked or already reaped a lighttpd that exited. SIGTERM is
    // followed by up to 50 polls 100 ms apart (about 5 seconds). Only then come SIGKILL and a
    // blocking waitpid, so the child is always reaped.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (!m_dir.empty()) {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}

bool TlsWebServer::Start(const std::string& body)
{
    if (!fs::exists("/usr/sbin/lighttpd") || !fs::exists("/usr/lib/lighttpd/mod_openssl.so")) {
        m_error = "lighttpd with mod_openssl is not installed (lighttpd-mod-openssl)";
        return false;
    }
    std::string tmpl = (fs::temp_directory_path() / "kestrune-tls-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer; m_dir is set only on success, so the
    // destructor removes only a folder this call made.
    if (!mkdtemp(tmpl.data())) {
        m_error = "cannot make a temporary folder";
        return false;
    }
    m_dir = tmpl;
    fs::create_directory(m_dir + "/www");
    std::ofstream(m_dir + "/www/index.txt", std::ios::binary) << body;
    std::ofstream(m_dir + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";

    // Single quotes keep the folder path one shell word even when it holds spaces.
    const std::string d = "'" + m_dir + "'";
    const std::string make =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
        " -subj '/CN=Kestrune Test CA' 2>/dev/null && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile san.ext 2>/dev/null";
    // The openssl steps are joined with &&, so the first failure stops the chain and gives a
    // nonzero status; stderr is discarded, leaving only this message.
    if (std::system(make.c_str()) != 0) {
        m_error = "openssl could not make the certificates";
        return false;
    }

    {
        // A free port: taken from the system, then handed to lighttpd.
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        // Binding port 0 gets a port from the system; the probe closes at the end of the block so
        // lighttpd can bind it.
        m_port = probe.address().port();
    }
    std::ofstream(m_dir + "/lighttpd.conf")
        << "server.document-root = \"" << m_dir << "/www\"\n"
        << "server.bind = \"127.0.0.1\"\n"
        << "server.port = " << m_port << "\n"
        << "server.modules = (\"mod_openssl\")\n"
        << "server.errorlog = \"" << m_dir << "/error.log\"\n"
        << "ssl.engine = \"enable\"\n"
        << "ssl.pemfile = \"" << m_dir << "/server.pem\"\n"
        << "ssl.privkey = \"" << m_dir << "/server.key\"\n"
        << "mimetype.assign = (\".txt\" => \"text/plain\")\n";

    const pid_t pid = fork();
    if (pid < 0) {
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        const std::string conf = m_dir + "/lighttpd.conf";
        // -D keeps lighttpd in the foreground, so the forked pid is the server itself; _exit(127)
        // ends the child if execl fails.
        execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", conf.c_str(), "-m", "/usr/lib/lighttpd",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    // Each attempt waits up to 200 ms for a connection, then 50 ms more; the first accepted
    // connection means lighttpd is listening.
    for (int i = 0; i < 100; ++i) {
        try {
            Poco::Net::StreamSocket s;
            s.connect(Poco::Net::SocketAddress("127.0.0.1", m_port), Poco::Timespan(0, 200000));
            return true;
        } catch (const Poco::Exception&) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The child was reaped here, so clearing m_pid keeps the destructor from
                // signalling it again.
                m_pid = -1;
                m_error = "lighttpd ended at once; see its error log";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // m_pid stays set, so the destructor still stops this lighttpd.
    m_error = "lighttpd did not start listening";
    return false;
}

#endif
