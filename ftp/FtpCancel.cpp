// Cancelling an FTP connection from another thread.
#include "ftp/FtpCancel.h"

#include <Poco/Exception.h>

#include <algorithm>

void FtpCancel::Cancel()
{
    m_cancelled = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Poco::Net::Socket& socket : m_sockets) {
        try {
            socket.impl()->shutdown();
        } catch (const Poco::Exception&) {
            // Not connected (a listener, a connect still under way): the wait's own check of the
            // flag ends it within one slice.
        }
    }
}

void FtpCancel::Watch(const Poco::Net::Socket& socket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.push_back(socket);
    if (m_cancelled) {
        try {
            m_sockets.back().impl()->shutdown();
        } catch (const Poco::Exception&) {
        }
    }
}

void FtpCancel::Unwatch(const Poco::Net::Socket& socket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An encrypted socket is watched through the plain one it wraps: the same descriptor.
    const poco_socket_t fd = socket.impl()->sockfd();
    m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                                   [&](const Poco::Net::Socket& watched) {
                                       return watched == socket ||
                                              (fd != POCO_INVALID_SOCKET && watched.impl()->sockfd() == fd);
                                   }),
                    m_sockets.end());
}
