/*
 * Records IPv4 TCP payload seen on the loopback interface through a packet socket and rebuilds
 * each direction of each connection into a byte stream. Start opens and binds the socket and an
 * eventfd. A thread in Run then waits on both and calls Drain under m_mutex whenever packets
 * arrive. Drain hands each arriving packet to Add, which files its payload by sequence offset into
 * a Direction. Streams, SawInClear and Lost take the same lock and drain first, so packets already
 * queued count. Stop wakes and joins the thread through the eventfd, drains one last time and
 * closes both descriptors.
 */
#include "servers/WireCapture.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

// Formats an IPv4 address and a big-endian two-byte port as "a.b.c.d:port"; port bytes 0x9C 0x40
// give 40000.
std::string Endpoint(const unsigned char* address, const unsigned char* port)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port[0] << 8 | port[1]);
}

// Reads a big-endian 32-bit value, the order in which TCP sends sequence numbers.
std::uint32_t Word(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Larger than any packet on loopback (its MTU is 65536).
constexpr std::size_t kPacketBuffer = 70000;

} // namespace

WireCapture::~WireCapture()
{
    Stop();
}

bool WireCapture::Start(std::string* why)
{
    if (m_socket >= 0) {
        *why = "the capture runs already";
        return false;
    }
    const unsigned index = if_nametoindex("lo");
    m_socket = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    // Stop closes whatever did open, leaving m_socket and m_wake at -1, so a failed start can be
    // tried again.
    if (m_socket < 0 || index == 0) {
        *why = std::string("cannot open a packet socket on lo: ") + std::strerror(errno);
        Stop();
        return false;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(index);
    // Room for bursts of large uploads while the recorder waits for the lock.
    const int room = 64 << 20;
    // SO_RCVBUFFORCE can pass the system's buffer limit but needs privilege; when it fails,
    // SO_RCVBUF still raises the buffer as far as that limit allows.
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || m_wake < 0) {
        *why = std::string("cannot listen on lo: ") + std::strerror(errno);
        Stop();
        return false;
    }
    // The thread starts only once both descriptors are ready, since Run uses them without checks.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void WireCapture::Stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // The eventfd write makes Run's poll return so the thread ends; the empty block only
        // ignores write's result.
        if (write(m_wake, &one, sizeof one) < 0) {
        }
        m_thread.join();
    }
    // After the join no other thread reads the socket; the final Drain keeps packets still queued,
    // and m_directions stays, so Streams after Stop still returns them.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0) {
        Drain();
        close(m_socket);
    }
    if (m_wake >= 0)
        close(m_wake);
    m_socket = m_wake = -1;
}

void WireCapture::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Blocks with no timeout; on EINTR it falls through to a Drain, which returns at once if
        // nothing is queued.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The wake descriptor wins over pending packets, so a stop ends the loop at once and Stop
        // does the last drain.
        if (fds[1].revents)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        Drain();
    }
}

void WireCapture::Drain()
{
    // Sized above any loopback packet, so a length from recvfrom larger than the buffer marks only
    // a truncated packet.
    std::vector<unsigned char> buffer(kPacketBuffer);
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT makes an empty queue fail with EAGAIN, which ends the loop; MSG_TRUNC makes
        // n the packet's full length even when it did not fit.
        const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Loopback shows each packet twice, leaving and arriving: only arrivals count.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        if (static_cast<std::size_t>(n) > buffer.size()) {
            ++m_truncated;
            continue;
        }
        Add(buffer.data(), static_cast<std::size_t>(n));
    }
    tpacket_stats stats{};
    socklen_t length = sizeof stats;
    // Reading PACKET_STATISTICS resets the kernel's counters, so each read adds only the drops
    // since the previous one.
    if (getsockopt(m_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0)
        m_dropped += stats.tp_drops;
}

void WireCapture::Add(const unsigned char* ip, std::size_t length)
{
    // Only IPv4 TCP with at least a minimal 20-byte IP header is kept.
    if (length < 20 || (ip[0] >> 4) != 4 || ip[9] != IPPROTO_TCP)
        return;
    // The header length counts 32-bit words: 5 gives 20 bytes.
    const std::size_t ipHeader = (ip[0] & 0x0f) * 4u;
    // The IP total-length field bounds the packet, so bytes after it are not taken as payload.
    const std::size_t total = std::min<std::size_t>(length, std::size_t(ip[2]) << 8 | ip[3]);
    if (total < ipHeader + 20)
        return;
    const unsigned char* tcp = ip + ipHeader;
    // The TCP data offset in the high nibble, also in words: 8 gives a 32-byte header with
    // options.
    const std::size_t tcpHeader = (tcp[12] >> 4) * 4u;
    if (total < ipHeader + tcpHeader)
        return;
    const std::string from = Endpoint(ip + 12, tcp);
    const std::string to = Endpoint(ip + 16, tcp + 2);
    const std::uint32_t sequence = Word(tcp + 4);
    const bool syn = tcp[13] & 0x02;
    const std::string key = from + ">" + to;

    auto current = m_current.find(key);
    // A SYN opens a new connection, also when an earlier one used the same ports.
    if (current == m_current.end() || (syn && (m_directions[current->second].haveBase))) {
        Direction fresh;
        fresh.from = from;
        fresh.to = to;
        m_directions.push_back(std::move(fresh));
        current = m_current.insert_or_assign(key, m_directions.size() - 1).first;
    }
    Direction& d = m_directions[current->second];
    const std::size_t payload = total - ipHeader - tcpHeader;
    if (syn) {
        d.haveBase = true;
        // A SYN takes one sequence number, so the first payload byte is at sequence + 1.
        d.base = sequence + 1;
        return;
    }
    if (payload == 0)
        return;
    if (!d.haveBase) {
        // Seen from the middle of a connection: its first byte seen here is the start.
        d.haveBase = true;
        d.base = sequence;
    }
    // Unsigned subtraction wraps: with base 1000 a segment at 996 gives 2^32 - 4, at or above
    // 2^31, and is dropped; a segment at 1500 gives offset 500.
    const std::uint32_t offset = sequence - d.base;
    if (offset >= 0x80000000u)
        return;  // before the start (a retransmission of what came before the capture)
    std::string& slot = d.data[offset];
    const std::string bytes(reinterpret_cast<const char*>(tcp + tcpHeader), payload);
    // A retransmission at the same offset replaces the stored bytes only when it carries more of
    // them.
    if (bytes.size() > slot.size())
        slot = bytes;
}

std::vector<WireCapture::Stream> WireCapture::Streams()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0)
        Drain();
    std::vector<Stream> streams;
    for (const Direction& d : m_directions) {
        Stream s;
        s.from = d.from;
        s.to = d.to;
        // next is the offset up to which s.bytes is filled; the map yields segments by ascending
        // offset.
        std::uint32_t next = 0;
        for (const auto& [offset, bytes] : d.data) {
            // Gap example: after bytes 0..10 a segment at 20 leaves 10..20 unseen, so the stream
            // is marked incomplete and filling resumes at 20.
            if (offset > next) {
                s.complete = false;
                next = offset;
            }
            const std::uint32_t end = offset + static_cast<std::uint32_t>(bytes.size());
            // Overlap example: after 0..10, a 10-byte segment at 5 is appended from its index 5,
            // adding only 10..15; a segment wholly inside what is filled adds nothing.
            if (end > next) {
                s.bytes.append(bytes, next - offset, std::string::npos);
                next = end;
            }
        }
        streams.push_back(std::move(s));
    }
    return streams;
}

bool WireCapture::SawInClear(const std::string& bytes)
{
    // Each stream is searched whole, so a match split across segments is found, but never one
    // spread over two streams.
    for (const Stream& s : Streams()) {
        if (s.bytes.find(bytes) != std::string::npos)
            return true;
    }
    return false;
}

std::uint64_t WireCapture::Lost()
{
    // Draining first makes the counts include packets queued up to this call.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_socket >= 0)
        Drain();
    return m_dropped + m_truncated;
}
