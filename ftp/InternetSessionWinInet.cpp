// The HTTP(S) GET of the Internet session on Windows, over WinINet: the machine's proxy settings and
// certificate store (a file given to SetTrustedCertificates is not used here), redirects followed by
// the same rule as on the other platforms.
//
// The session's header comes first: the names of ftp/InternetConstants.h are macros of <wininet.h>
// (with the same values), which must not be defined yet where that header declares them.
#include "ftp/InternetSession.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ftp/ParseUrl.h"
#include "core/WideText.h"

namespace {

// The most redirects one request follows.
constexpr int kMaxRedirects = 5;

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The status codes whose Location the request goes on to.
bool IsRedirect(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What a WinINet (or system) error code says, in one line.
std::string ErrorText(DWORD error)
{
    if (error == ERROR_INTERNET_TIMEOUT)
        return "Connection timed out";
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE wininet = nullptr;
    if (error >= INTERNET_ERROR_BASE && error <= INTERNET_ERROR_LAST) {
        wininet = GetModuleHandleW(L"wininet.dll");
        if (wininet)
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    wchar_t* buffer = nullptr;
    FormatMessageW(flags, wininet, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer ? Utf8(buffer) : std::string();
    LocalFree(buffer);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text.empty() ? "Internet error " + std::to_string(error) : text;
}

// A WinINet handle, closed when it goes.
struct HandleCloser {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The value of a header of the reply as text; empty when there is none.
std::wstring QueryHeader(HINTERNET request, DWORD query)
{
    std::wstring value(512, L'\0');
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, query, value.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return {};
        value.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, query, value.data(), &size, nullptr))
            return {};
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// Location resolved against the address it came from (relative or absolute, characters a server may
// send unencoded percent-encoded); empty when it makes no address.
std::string ResolveLocation(const std::string& base, const std::wstring& location)
{
    const std::wstring wideBase = Wide(base);
    std::wstring out(INTERNET_MAX_URL_LENGTH + 1, L'\0');
    DWORD size = static_cast<DWORD>(out.size());
    if (!InternetCombineUrlW(wideBase.c_str(), location.c_str(), out.data(), &size, 0)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < out.size())
            return {};
        out.assign(size + 1, L'\0');
        size = static_cast<DWORD>(out.size());
        if (!InternetCombineUrlW(wideBase.c_str(), location.c_str(), out.data(), &size, 0))
            return {};
    }
    out.resize(size);
    return Utf8(out);
}

// What OpenURL and the thread that makes its request share.
struct Exchange {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // OpenURL gave up on the request (stopped or out of time) and has returned.
    bool abandoned = false;
    // The request's root handle while it is open: whoever is done with it first closes it, which
    // ends at once what WinINet can end of the request.
    HINTERNET root = nullptr;
    std::unique_ptr<CInternetFile> reply;
    std::string error;
};

void CloseRoot(Exchange& exchange)
{
    std::lock_guard<std::mutex> lock(exchange.mutex);
    if (exchange.root)
        InternetCloseHandle(exchange.root);
    exchange.root = nullptr;
}

// The request with the redirects it follows. Throws CInternetException.
std::unique_ptr<CInternetFile> Request(Exchange& exchange, std::string current, const std::string& host,
                                       const std::string& agent, Clock::time_point deadline)
{
    HINTERNET root = InternetOpenW(Wide(agent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!root)
        throw CInternetException(0, "Cannot start the HTTP client");
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        if (exchange.abandoned) {
            InternetCloseHandle(root);
            throw CInternetException(0, "Connection aborted");
        }
        exchange.root = root;
    }

    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw CInternetException(0, "Connection timed out");
        DWORD ms = static_cast<DWORD>(left);
        for (DWORD option :
             {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionW(root, option, &ms, sizeof ms);

        Handle request(InternetOpenUrlW(root, Wide(current).c_str(), nullptr, 0, flags, 0));
        if (!request)
            throw CInternetException(0, ErrorText(GetLastError()));
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
            throw CInternetException(0, ErrorText(GetLastError()));

        // A redirect is followed only to an http or https address on the same host (another port
        // included, as from http to https); any other ends the request with the redirect's own reply.
        const std::wstring location =
            IsRedirect(status) ? QueryHeader(request.get(), HTTP_QUERY_LOCATION) : std::wstring();
        if (!location.empty()) {
            const std::string next = ResolveLocation(current, location);
            unsigned long service = 0;
            std::string server;
            std::string object;
            unsigned short port = 0;
            if (!next.empty() && AfxParseURL(next, service, server, object, port) &&
                (service == AFX_INET_SERVICE_HTTP || service == AFX_INET_SERVICE_HTTPS) && Lower(server) == host) {
                if (redirects == kMaxRedirects)
                    throw CInternetException(0, "Too many redirects");
                current = next;
                continue;
            }
        }

        // The body, up to the most the session keeps; the rest is never read.
        std::string body;
        char buffer[8192];
        while (body.size() < CInternetSession::kMaxBody) {
            DWORD got = 0;
            const DWORD want =
                static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, CInternetSession::kMaxBody - body.size()));
            if (!InternetReadFile(request.get(), buffer, want, &got))
                throw CInternetException(0, ErrorText(GetLastError()));
            if (got == 0)
                break;
            body.append(buffer, got);
        }
        return std::make_unique<CInternetFile>(std::move(body), static_cast<long>(status));
    }
}

// The request's thread: makes it, hands over the reply or the error, closes the root handle.
void RunRequest(std::shared_ptr<Exchange> exchange, std::string url, std::string host, std::string agent,
                Clock::time_point deadline)
{
    std::unique_ptr<CInternetFile> reply;
    std::string error;
    try {
        reply = Request(*exchange, std::move(url), host, agent, deadline);
    } catch (const CInternetException& e) {
        error = e.what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    CloseRoot(*exchange);
    {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        exchange->reply = std::move(reply);
        exchange->error = error.empty() ? std::string("Internet error") : error;
        exchange->done = true;
    }
    exchange->finished.notify_all();
}

} // namespace

// The request runs on a thread of its own while this one waits for it, for Abort() and for the
// deadline: a blocked WinINet call is not always ended by closing its handles (Wine's is not), and a
// stopped or late request must return at once. A request given up on ends by itself, within its
// own time-outs, and touches nothing but what it shares with this call.
std::unique_ptr<CInternetFile> CInternetSession::OpenURL(const std::string& strURL, DWORD_PTR /*dwContext*/,
                                                         unsigned long /*dwFlags*/)
{
    const std::string server = RequestedHost(strURL);

    // One time-out for the whole request, redirects included.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_nTimeout);
    auto exchange = std::make_shared<Exchange>();
    std::thread(RunRequest, exchange, strURL, Lower(server), m_strAgent, deadline).detach();

    std::unique_lock<std::mutex> lock(exchange->mutex);
    while (!exchange->done) {
        const bool aborted = m_bAborted.load();
        if (aborted || Clock::now() >= deadline) {
            exchange->abandoned = true;
            if (exchange->root)
                InternetCloseHandle(exchange->root);
            exchange->root = nullptr;
            throw CInternetException(0, aborted ? "Connection aborted" : "Connection timed out");
        }
        exchange->finished.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (exchange->reply)
        return std::move(exchange->reply);
    throw CInternetException(0, exchange->error);
}
