// Records every TCP byte that crosses the loopback interface of the test's private network, in
// both directions and on every connection (the FTP control connection and each data connection,
// passive or active), to tell what a client sent in clear and what only inside TLS.
//
// It reads the interface itself through a packet socket rather than relaying connections through
// a proxy: a proxy would have to rewrite the server's PASV/EPSV replies to lead data connections
// through itself as well, and once the control connection is encrypted it cannot read them.
// Packets on loopback reach the packet socket while the sender's send() runs, so whatever a
// client sent before a question is asked is in the answer.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WireCapture {
public:
    // One direction of one TCP connection (IPv4), its payload in sequence order.
    struct Stream {
        std::string from, to;  // "127.0.0.1:40000"
        std::string bytes;
        bool complete = true;  // no gap in the sequence numbers (nothing missed)
    };

    WireCapture() = default;
    ~WireCapture();
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;

    // Starts recording on "lo" until Stop() or the destructor; false with the reason in *why
    // (it needs root, as the test servers do). Call it inside the private network only.
    bool Start(std::string* why);
    void Stop();

    // Whether `bytes` crossed the wire in clear in either direction of any connection since
    // Start(): it is found in some stream's payload (also when split across packets).
    bool SawInClear(const std::string& bytes);
    // Every stream seen so far.
    std::vector<Stream> Streams();
    // Packets the kernel dropped because the recorder fell behind, and packets cut short; with
    // either, "not seen" proves nothing.
    std::uint64_t Lost();

private:
    struct Direction {
        std::string from, to;
        bool haveBase = false;
        std::uint32_t base = 0;                     // the sequence number of the first byte
        std::map<std::uint32_t, std::string> data;  // payload by offset from base
    };
    void Run();
    // Reads what the socket holds without waiting; the lock is held.
    void Drain();
    void Add(const unsigned char* packet, std::size_t length);

    int m_socket = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Direction> m_directions;                 // in the order first seen
    std::map<std::string, std::size_t> m_current;        // "from>to": its latest connection
    std::uint64_t m_truncated = 0;
    std::uint64_t m_dropped = 0;
};
