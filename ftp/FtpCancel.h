// Cancelling an FTP connection from another thread: a flag the connection's waits look at, and the
// sockets it has open, shut down at once so that a blocked send or receive returns.
#pragma once
#include <Poco/Net/Socket.h>

#include <atomic>
#include <mutex>
#include <vector>

class FtpCancel {
public:
    // Thread-safe. Sticky: once cancelled, every later wait of the connection fails at once.
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

    // The sockets Cancel shuts down. A socket is unwatched before it is closed, under the same lock
    // Cancel holds, so Cancel never reaches a descriptor that has since been reused. An encrypted
    // socket is never watched itself (shutting it down would touch its TLS state from another
    // thread): the plain socket under it is, and unwatching either removes it.
    void Watch(const Poco::Net::Socket& socket);
    void Unwatch(const Poco::Net::Socket& socket);

private:
    std::mutex m_mutex;
    std::vector<Poco::Net::Socket> m_sockets;
    std::atomic<bool> m_cancelled{false};
};
