// Linux only: network, mount and process namespaces keep the servers and their made-up user away
// from the rest of the machine.
#include "servers/HostingAccount.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool g_inPrivateNetwork = false;
std::string g_networkProblem = "EnterPrivateNetwork() was not called in this process";

// Servers that do not listen within this time are taken as failed; generous because tests build
// and run side by side on a small machine.
constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string ErrnoText(int e)
{
    return std::strerror(e);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string RandomText(size_t length, const char* alphabet)
{
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
    const size_t n = std::strlen(alphabet);
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += alphabet[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    return s;
}

unsigned RandomNumber(unsigned low, unsigned high)
{
    thread_local std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    return std::uniform_int_distribution<unsigned>(low, high)(rng);
}

// Parent pid of a process from /proc/<pid>/stat; -1 when it is gone. The command name may hold
// blanks and parentheses, so the fields are counted from the last ')'.
int ParentOf(int pid, char* state = nullptr)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 1));
    char st = 0;
    int ppid = -1;
    in >> st >> ppid;
    if (state)
        *state = st;
    return in ? ppid : -1;
}

std::vector<int> ChildrenOf(int parent)
{
    std::vector<int> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::stoi(name);
        if (ParentOf(pid) == parent)
            children.push_back(pid);
    }
    return children;
}

void AddDescendants(int pid, std::vector<int>& out)
{
    for (int child : ChildrenOf(pid)) {
        out.push_back(child);
        AddDescendants(child, out);
    }
}

// Gone, or a zombie that has already closed its sockets.
bool Ended(int pid)
{
    char state = 0;
    return ParentOf(pid, &state) < 0 || state == 'Z' || state == 'X';
}

// Whether a socket of this network namespace listens on address:port, from /proc/net/tcp, where
// the address is the raw network-order word printed in hex.
bool Listening(const in_addr& address, int port)
{
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", static_cast<unsigned>(address.s_addr), port);
    char any[32];
    std::snprintf(any, sizeof any, "%08X:%04X", 0u, port);
    std::istringstream in(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, loc, rem, st;
        fields >> slot >> loc >> rem >> st;
        if (st == "0A" && (loc == local || loc == any))
            return true;
    }
    return false;
}

// Whether a server could bind address:port now; the reason when not.
bool PortFree(const in_addr& address, int port, std::string* why)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *why = "socket: " + ErrnoText(errno);
        return false;
    }
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = address;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    const int e = errno;
    close(s);
    if (!ok)
        *why = ErrnoText(e);
    return ok;
}

bool WriteFile(const std::string& path, const std::string& content, mode_t mode, uid_t uid, gid_t gid)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = fchown(fd, uid, gid) == 0 && ok;
    ok = fchmod(fd, mode) == 0 && ok;
    return close(fd) == 0 && ok;
}

bool MakeFolder(const std::string& path, mode_t mode, uid_t uid, gid_t gid)
{
    return mkdir(path.c_str(), 0700) == 0 && lchown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0;
}

// A folder below which www-data and the account's user can reach their files: $TMPDIR when every
// folder on its way lets others pass, otherwise /tmp. Odd characters would need quoting in two
// configuration languages, so such a $TMPDIR is not used either.
std::string TempRoot()
{
    const char* env = std::getenv("TMPDIR");
    if (!env || env[0] != '/')
        return "/tmp";
    const std::string dir = env;
    if (dir.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") != std::string::npos)
        return "/tmp";
    for (fs::path p = fs::path(dir).lexically_normal(); !p.empty(); p = p.parent_path()) {
        struct stat st{};
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
            return "/tmp";
        if (p == p.root_path())
            break;
    }
    return dir;
}

const char* const kFolderPrefix = "kestrune-account-";

// "<pid> <start time> <pid namespace>": a process id alone may have been reused.
std::string OwnerLine(int pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::string started;
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        for (int field = 3; field <= 22 && fields >> started; ++field) {
        }
    }
    char ns[64] = {};
    if (readlink("/proc/self/ns/pid", ns, sizeof ns - 1) < 0)
        ns[0] = '?';
    return std::to_string(pid) + " " + started + " " + ns + "\n";
}

// Removes the folders of accounts whose test process ended without its destructors (a crash, a
// time-out's SIGKILL). Their servers have ended with it (the lifeline), so only files are left.
// Folders of processes in other process namespaces are never touched, nor folders without an
// owner line (one being made, or not ours).
void RemoveOrphans(const std::string& root)
{
    std::error_code ec;
    char ns[64] = {};
    readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind(kFolderPrefix, 0) != 0)
            continue;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0)
            continue;
        std::istringstream owner(ReadFile(path + "/owner"));
        int pid = 0;
        std::string started, theirNs;
        if (!(owner >> pid >> started >> theirNs) || theirNs != ns ||
            OwnerLine(pid) == std::to_string(pid) + " " + started + " " + theirNs + "\n")
            continue;
        fs::remove_all(path, ec);
    }
}

std::string FindProgram(const std::string& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Writes a text to fd 2 with nothing but system calls (safe between clone and exec).
void Say(const char* a, const char* b = "", int e = 0)
{
    auto put = [](const char* s) {
        if (write(2, s, std::strlen(s)) < 0) {
        }
    };
    put(a);
    put(b);
    if (e) {
        put(": ");
        put(strerrordesc_np(e));
    }
    put("\n");
}

// Fills `folder`, which the servers see as /etc, like the machine's /etc but for passwd, group and
// shadow (the account writes its own copies there): each file is copied with its owner and mode
// (PAM refuses some, such as /etc/ftpusers, when they are links), each link is copied as it is (so
// that a relative one such as "../usr/lib/os-release" still leads where it does from /etc), and each
// folder is a link into `machineEtc`, where the servers' namespaces mount the machine's /etc before
// the folder covers it. Only a mount on a folder is safe here: programs that change a user
// (useradd, vipw, passwd) write a new /etc/passwd and rename it over the old one, and the replaced
// file takes any mount on it in another namespace away with it, which would hand the servers the
// machine's own user files, without the account.
bool UserFilesFolder(const std::string& folder, const std::string& machineEtc)
{
    std::error_code ec;
    for (fs::directory_iterator it("/etc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "passwd" || name == "group" || name == "shadow")
            continue;
        const std::string path = it->path().string();
        const std::string copy = folder + "/" + name;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0)
            continue;  // gone meanwhile
        if (S_ISLNK(st.st_mode)) {
            const fs::path target = fs::read_symlink(path, ec);
            if (ec || symlink(target.c_str(), copy.c_str()) != 0)
                return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!WriteFile(copy, ReadFile(path), st.st_mode & 07777, st.st_uid, st.st_gid))
                return false;
        } else if (symlink((machineEtc + "/" + name).c_str(), copy.c_str()) != 0) {
            return false;
        }
    }
    if (ec)
        errno = ec.value();
    return !ec;
}

struct HolderPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    std::vector<std::pair<std::string, std::string>> binds;  // source, target, in this order
    int output, lifeline;
};

// The namespace holder, run in the child of clone(): only system calls from here on, since other
// threads of the parent may have held locks when it was copied. It makes every mount private,
// lays the account's files over the machine's, starts the server as its own child and then reaps
// children until the server ends or the parent's end of the lifeline closes.
[[noreturn]] void HolderMain(const HolderPlan& plan)
{
    // vsftpd reports a failed start on fd 0, the client's socket when inetd starts it: all three
    // go to the output file.
    dup2(plan.output, 0);
    dup2(plan.output, 1);
    dup2(plan.output, 2);
    dup2(plan.lifeline, 3);
    close_range(4, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);

    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Say("cannot make the mounts private", "", errno);
        _exit(126);
    }
    // Recursive, so that the machine's /etc comes with whatever is mounted inside it.
    for (const auto& [source, target] : plan.binds) {
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            Say("cannot mount over ", target.c_str(), errno);
            _exit(126);
        }
    }
    const long server = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (server == 0) {
        close(3);
        execve(plan.program, plan.argv, plan.envp);
        Say("cannot run ", plan.program, errno);
        _exit(127);
    }
    if (server < 0) {
        Say("cannot start ", plan.program, errno);
        _exit(126);
    }
    for (;;) {
        pollfd p{3, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && p.revents)
            _exit(125);
        int status = 0;
        long pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == server)
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
    }
}

std::string LighttpdString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

bool EnterPrivateNetwork(std::string* pWhy)
{
    if (g_inPrivateNetwork)
        return true;
    auto fail = [&](const std::string& why) {
        g_networkProblem = why;
        if (pWhy)
            *pWhy = why;
        return false;
    };
    std::error_code ec;
    const auto threads = std::distance(fs::directory_iterator("/proc/self/task", ec), fs::directory_iterator());
    if (threads > 1)
        return fail("the process already runs " + std::to_string(threads) +
                    " threads; a private network must be entered before any thread starts");
    if (unshare(CLONE_NEWNET) != 0) {
        const int e = errno;
        return fail("cannot enter a private network namespace (unshare: " + ErrnoText(e) + ")" +
                    (e == EPERM ? "; it needs root" : ""));
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags |= IFF_UP;
        up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    const int e = errno;
    if (s >= 0)
        close(s);
    if (!up)
        return fail("cannot bring up the loopback interface of the private network: " + ErrnoText(e));
    g_inPrivateNetwork = true;
    g_networkProblem.clear();
    if (pWhy)
        pWhy->clear();
    return true;
}

bool InPrivateNetwork()
{
    return g_inPrivateNetwork;
}

std::string PrivateNetworkProblem()
{
    return g_networkProblem;
}

HostingAccount::HostingAccount(AccountOptions options) : m_options(std::move(options)) {}

HostingAccount::~HostingAccount()
{
    StopServer(m_web);
    StopServer(m_ftp);
    if (!m_base.empty()) {
        // Nothing of ours runs any more, so the bind mounts are gone with their namespaces (and were
        // never in ours: machine-etc is an empty folder here, never the machine's /etc); links the
        // account's user planted are removed, never followed.
        std::error_code ec;
        fs::remove_all(m_base, ec);
    }
}

bool HostingAccount::Start()
{
    if (m_started) {
        m_error = "the account was started already";
        return false;
    }
    m_started = true;
    if (geteuid() != 0) {
        m_error = "a hosting account needs root (it adds a user and starts servers on ports 21 and 80)";
        return false;
    }
    in_addr address{};
    if (inet_pton(AF_INET, m_options.address.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
        m_error = "\"" + m_options.address + "\" is not a loopback address (127.x.x.x)";
        return false;
    }
    const std::string vsftpd = FindProgram("vsftpd");
    const std::string lighttpd = FindProgram("lighttpd");
    if (vsftpd.empty() || (m_options.web && lighttpd.empty())) {
        m_error = std::string(vsftpd.empty() ? "vsftpd" : "lighttpd") + " is not installed (run scripts/install-deps)";
        return false;
    }
    std::vector<int> ports{21};
    if (m_options.web)
        ports.push_back(80);
    for (int port : ports) {
        std::string why;
        if (!PortFree(address, port, &why)) {
            m_error = "port " + std::to_string(port) + " on " + m_options.address + " is already taken (" + why + ")";
            return false;
        }
    }

    const std::string root = TempRoot();
    RemoveOrphans(root);
    std::string base = root + "/" + kFolderPrefix + "XXXXXX";
    if (!mkdtemp(base.data())) {
        m_error = "cannot make a folder in " + root + ": " + ErrnoText(errno);
        return false;
    }
    m_base = base;
    if (!WriteFile(m_base + "/owner", OwnerLine(getpid()), 0644, 0, 0) || chmod(m_base.c_str(), 0755) != 0) {
        m_error = "cannot prepare " + m_base + ": " + ErrnoText(errno);
        return false;
    }

    // The user exists only in copies of the machine's user files, in a folder of ours laid over
    // /etc in the servers' mount namespaces (see UserFilesFolder).
    const std::string passwd = ReadFile("/etc/passwd");
    const std::string group = ReadFile("/etc/group");
    std::set<std::string> names;
    std::set<unsigned> ids;
    for (const std::string* table : {&passwd, &group}) {
        std::istringstream in(*table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name, x, id;
            std::getline(fields, name, ':');
            std::getline(fields, x, ':');
            std::getline(fields, id, ':');
            names.insert(name);
            try {
                ids.insert(static_cast<unsigned>(std::stoul(id)));
            } catch (const std::exception&) {
                // A line without a number there (a comment, a damaged line) takes no id.
            }
        }
    }
    do
        m_user = "kt" + RandomText(6, "abcdefghijklmnopqrstuvwxyz0123456789");
    while (names.count(m_user));
    do
        m_uid = RandomNumber(40000, 59999);
    while (ids.count(m_uid));
    m_password = RandomText(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const std::string salt = "$6$" + RandomText(16, "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + "$";
    auto cryptData = std::make_unique<crypt_data>();
    const char* hash = crypt_r(m_password.c_str(), salt.c_str(), cryptData.get());
    if (!hash || hash[0] != '$') {
        m_error = "crypt() cannot make a SHA-512 password hash";
        return false;
    }
    const uid_t uid = m_uid;
    const gid_t gid = m_uid;
    const std::string id = std::to_string(m_uid);
    auto withLine = [](std::string table, const std::string& line) {
        if (!table.empty() && table.back() != '\n')
            table += '\n';
        return table + line + "\n";
    };
    const std::string etc = m_base + "/etc";
    const std::string machineEtc = m_base + "/machine-etc";
    const std::string home = m_base + "/home";
    const std::string login = home + "/" + m_user;
    bool ok = MakeFolder(etc, 0755, 0, 0) && MakeFolder(machineEtc, 0755, 0, 0) &&
              UserFilesFolder(etc, machineEtc) &&
              WriteFile(etc + "/passwd", withLine(passwd, m_user + ":x:" + id + ":" + id + "::/home/" + m_user + ":/bin/sh"), 0644, 0, 0) &&
              WriteFile(etc + "/group", withLine(group, m_user + ":x:" + id + ":"), 0644, 0, 0) &&
              WriteFile(etc + "/shadow", withLine(ReadFile("/etc/shadow"), m_user + ":" + hash + ":19000:0:99999:7:::"), 0600, 0, 0) &&
              WriteFile(m_base + "/nothing", "", 0644, 0, 0) &&
              MakeFolder(m_base + "/empty", 0755, 0, 0) && MakeFolder(home, 0755, 0, 0) &&
              MakeFolder(login, 0755, uid, gid);

    // The login folder as a shared host hands it out.
    auto dir = [&](const std::string& rel) { return ok = ok && MakeFolder(login + "/" + rel, 0755, uid, gid); };
    auto file = [&](const std::string& rel, const std::string& text) {
        return ok = ok && WriteFile(login + "/" + rel, text, 0644, uid, gid);
    };
    if (m_options.publicHtml) {
        dir("public_html");
        if (!m_options.emptyPublicHtml) {
            file("public_html/index.html",
                 "<html><head><title>Welcome</title></head><body><h1>It works</h1></body></html>\n");
            for (const char* d : {"apps", "apps/forum", "apps/wiki", "blog", "blog/2023", "blog/2024", "blog/2024/images",
                                  "shop", "shop/cart", "shop/catalog", "empty", "files-only", "My Folder", "nocgi"})
                dir(std::string("public_html/") + d);
            file("public_html/files-only/a.txt", "a\n");
            file("public_html/files-only/b.txt", "b\n");
            file("public_html/My Folder/note.txt", "A note in a folder whose name has a blank.\n");
        }
    }
    for (const char* d : {"logs", "mail", "tmp"})
        dir(d);
    file("logs/access.log", "");
    file("mail/inbox", "");
    if (!ok) {
        m_error = "cannot lay out the account in " + m_base + ": " + ErrnoText(errno);
        return false;
    }

    // The machine's /etc first, where the folder's links lead, and then the folder over /etc.
    std::vector<std::pair<std::string, std::string>> binds{{"/etc", machineEtc}, {etc, "/etc"}, {home, "/home"}};
    // PAM reports logins to syslog; in here they go nowhere.
    struct stat st{};
    if (stat("/dev/log", &st) == 0 && !S_ISDIR(st.st_mode))
        binds.push_back({m_base + "/nothing", "/dev/log"});
    m_binds = binds;

    if (m_options.tls != Tls::None) {
        const std::string folder = m_base + "/tls";
        std::string why;
        if (!MakeFolder(folder, 0700, 0, 0) || !m_certificates.Make(folder, m_options.address, &why)) {
            m_error = "cannot make the test certificates: " + (why.empty() ? ErrnoText(errno) : why);
            return false;
        }
    }
    if (!WriteFile(m_base + "/vsftpd.conf", FtpConfig(), 0600, 0, 0)) {
        m_error = "cannot write " + m_base + "/vsftpd.conf: " + ErrnoText(errno);
        return false;
    }

    if (m_options.web) {
        // lighttpd opens its error log only after it became the server user.
        const std::string serverUser = m_options.cgiAsAccountUser ? m_user : "www-data";
        uid_t serverUid = uid;
        gid_t serverGid = gid;
        if (!m_options.cgiAsAccountUser) {
            struct passwd entry{};
            struct passwd* found = nullptr;
            char buffer[4096];
            if (getpwnam_r("www-data", &entry, buffer, sizeof buffer, &found) != 0 || !found) {
                m_error = "the machine has no user www-data";
                return false;
            }
            serverUid = found->pw_uid;
            serverGid = found->pw_gid;
        }
        const std::string web = m_base + "/web";
        ok = MakeFolder(web, 0755, 0, 0) && WriteFile(web + "/error.log", "", 0644, serverUid, serverGid) &&
             MakeFolder(web + "/upload", 0700, serverUid, serverGid) && MakeFolder(web + "/plain", 0755, 0, 0) &&
             MakeFolder(web + "/numbered", 0755, 0, 0) &&
             WriteFile(web + "/plain/status-404.html",
                       "<html><head><title>Not Found</title></head>\n<body><h1>Not Found</h1>\n"
                       "<p>The requested page was not found on this server.</p></body></html>\n",
                       0644, 0, 0) &&
             WriteFile(web + "/numbered/status-404.html",
                       "<html><head><title>404 Not Found</title></head>\n<body><h1>404 Not Found</h1>\n"
                       "<p>The requested page was not found on this server.</p></body></html>\n",
                       0644, 0, 0);
        std::ostringstream conf;
        conf << "server.modules = (\"mod_cgi\"" << (m_options.webAliases.empty() ? "" : ", \"mod_alias\"") << ")\n"
             << "server.bind = " << LighttpdString(m_options.address) << "\nserver.port = 80\n"
             << "server.document-root = " << LighttpdString("/home/" + m_user + "/public_html") << "\n"
             << "server.username = " << LighttpdString(serverUser) << "\n"
             << "server.groupname = " << LighttpdString(serverUser) << "\n"
             << "server.errorlog = " << LighttpdString(web + "/error.log") << "\n"
             << "server.upload-dirs = (" << LighttpdString(web + "/upload") << ")\n"
             << "server.errorfile-prefix = "
             << LighttpdString(web + (m_options.notFoundSays404 ? "/numbered/status-" : "/plain/status-")) << "\n"
             << "index-file.names = (\"index.html\", \"index.htm\")\n"
             << "mimetype.assign = (\".html\" => \"text/html\", \".htm\" => \"text/html\", \".txt\" => \"text/plain\",\n"
             << "  \".cgi\" => \"text/plain\", \".pl\" => \"text/plain\", \".pm\" => \"text/plain\", \".conf\" => \"text/plain\",\n"
             << "  \".css\" => \"text/css\", \".js\" => \"text/javascript\", \".gif\" => \"image/gif\",\n"
             << "  \".jpg\" => \"image/jpeg\", \".jpeg\" => \"image/jpeg\", \".png\" => \"image/png\",\n"
             << "  \".ico\" => \"image/x-icon\", \"\" => \"application/octet-stream\")\n"
             // An empty handler runs the script itself, through its #! line, and only when it is
             // executable.
             << "cgi.assign = (\".cgi\" => \"\")\n"
             << "$HTTP[\"url\"] =~ \"^/nocgi/\" { cgi.assign = () }\n"
             << "$HTTP[\"url\"] =~ \"^/missing404/\" { server.errorfile-prefix = " << LighttpdString(web + "/numbered/status-")
             << " }\n";
        if (!m_options.webAliases.empty()) {
            conf << "alias.url = (";
            for (std::size_t i = 0; i < m_options.webAliases.size(); ++i)
                conf << (i ? ", " : "") << LighttpdString(m_options.webAliases[i].first) << " => "
                     << LighttpdString("/home/" + m_user + "/" + m_options.webAliases[i].second + "/");
            conf << ")\n";
        }
        for (const std::string& line : m_options.webConfig)
            conf << line << "\n";
        if (!ok || !WriteFile(m_base + "/lighttpd.conf", conf.str(), 0644, 0, 0)) {
            m_error = "cannot write the web server's files in " + m_base + ": " + ErrnoText(errno);
            return false;
        }
    }

    // lighttpd listens before it gives up its rights and opens its log, either of which can still
    // fail: only the log's start line says it serves.
    const bool web = m_options.web;
    const bool running =
        StartServer(m_ftp, "vsftpd", {vsftpd, m_base + "/vsftpd.conf"}, m_base + "/vsftpd.out") &&
        (!web || StartServer(m_web, "lighttpd", {lighttpd, "-D", "-f", m_base + "/lighttpd.conf"}, m_base + "/lighttpd.out")) &&
        WaitUntilListening(m_ftp, "vsftpd", 21, m_base + "/vsftpd.out") &&
        (!web || WaitUntilListening(m_web, "lighttpd", 80, m_base + "/lighttpd.out", "server started", m_base + "/web/error.log"));
    if (!running) {
        StopServer(m_web);
        StopServer(m_ftp);
    }
    return running;
}

std::string HostingAccount::FtpConfig() const
{
    const char* yesNo[] = {"NO", "YES"};
    std::ostringstream ftp;
    ftp << "listen=YES\nlisten_ipv6=NO\n"
        << "listen_address=" << m_options.address << "\nlisten_port=21\n"
        << "background=NO\n"
        << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
        << "chroot_local_user=" << yesNo[m_options.chroot] << "\nallow_writeable_chroot=YES\n"
        << "ascii_upload_enable=" << yesNo[m_options.asciiConversion] << "\n"
        << "ascii_download_enable=" << yesNo[m_options.asciiConversion] << "\n"
        << "chmod_enable=" << yesNo[m_options.chmodAllowed] << "\n"
        << "port_enable=" << yesNo[m_options.activeAllowed] << "\npasv_enable=YES\n"
        << "connect_from_port_20=NO\n"
        << "secure_chroot_dir=" << m_base << "/empty\n"
        << "pam_service_name=vsftpd\n"
        << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
        << "vsftpd_log_file=" << m_base << "/vsftpd.log\n"
        << "syslog_enable=NO\ndual_log_enable=NO\nsession_support=NO\n"
        << "seccomp_sandbox=NO\n";
    if (m_options.tls != Tls::None) {
        const bool forced = m_options.tls == Tls::Required;
        ftp << "ssl_enable=YES\n"
            << "rsa_cert_file=" << m_certificates.CertFile(m_options.certificate) << "\n"
            << "rsa_private_key_file=" << m_certificates.KeyFile(m_options.certificate) << "\n"
            // The built-in choice (DES-CBC3-SHA) is one today's OpenSSL no longer offers.
            << "ssl_ciphers=HIGH\n"
            << "ssl_sslv2=NO\nssl_sslv3=NO\n"
            << "force_local_logins_ssl=" << yesNo[forced] << "\n"
            << "force_local_data_ssl=" << yesNo[forced] << "\n"
            << "require_ssl_reuse=YES\nallow_anon_ssl=NO\n";
    }
    for (const std::string& line : m_options.ftpConfig)
        ftp << line << "\n";
    return ftp.str();
}

bool HostingAccount::StartServer(Server& server, const std::string& name, const std::vector<std::string>& argv,
                                 const std::string& output)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::string path = "PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
    std::string lang = "LANG=C";
    char* envp[] = {path.data(), lang.data(), nullptr};

    const int out = open(output.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int lifeline[2] = {-1, -1};
    if (out < 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
        m_error = "cannot prepare to start " + name + ": " + ErrnoText(errno);
        for (int fd : {out, lifeline[0], lifeline[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    HolderPlan plan{argv[0].c_str(), args.data(), envp, m_binds, out, lifeline[0]};
    const long holder = syscall(SYS_clone, CLONE_NEWNS | CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (holder == 0)
        HolderMain(plan);
    const int e = errno;
    close(out);
    close(lifeline[0]);
    if (holder < 0) {
        close(lifeline[1]);
        m_error = "cannot start " + name + " in namespaces of its own: " + ErrnoText(e);
        return false;
    }
    server.holder = static_cast<int>(holder);
    server.lifeline = lifeline[1];

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<int> children = ChildrenOf(server.holder);
        if (!children.empty()) {
            server.pid = children.front();
            return true;
        }
        int status = 0;
        if (waitpid(server.holder, &status, WNOHANG) == server.holder) {
            server.holder = -1;
            m_error = name + " did not start: " + Trimmed(ReadFile(output));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_error = name + " did not start within " + std::to_string(kStartTimeout.count()) + " s";
    return false;
}

bool HostingAccount::WaitUntilListening(Server& server, const std::string& name, int port, const std::string& output,
                                        const std::string& readyLine, const std::string& readyLog)
{
    in_addr address{};
    inet_pton(AF_INET, m_options.address.c_str(), &address);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        int status = 0;
        if (server.holder > 0 && waitpid(server.holder, &status, WNOHANG) == server.holder) {
            server.holder = -1;
            server.pid = -1;
            close(server.lifeline);
            server.lifeline = -1;
            std::string said = Trimmed(ReadFile(output));
            if (!readyLog.empty())
                said = Trimmed(said + "\n" + ReadFile(readyLog));
            m_error = name + " stopped at start (status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")" +
                      (said.empty() ? std::string() : ": " + said);
            return false;
        }
        if (Listening(address, port) && (readyLine.empty() || ReadFile(readyLog).find(readyLine) != std::string::npos))
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = name + " did not listen on " + m_options.address + ":" + std::to_string(port) + " within " +
                      std::to_string(kStartTimeout.count()) + " s: " + Trimmed(ReadFile(output));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HostingAccount::StopServer(Server& server)
{
    if (server.holder > 0) {
        // The holder is the first process of its process namespace: when it dies, the kernel
        // kills every process left in there before waitpid returns.
        kill(server.holder, SIGKILL);
        int status = 0;
        while (waitpid(server.holder, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (server.lifeline >= 0)
        close(server.lifeline);
    server = Server{};
}

std::string HostingAccount::SiteAddress() const
{
    return "http://" + m_options.address;
}

std::string HostingAccount::LoginFolder() const
{
    return m_options.chroot ? "/" : "/home/" + m_user;
}

std::string HostingAccount::LocalPath(const std::string& ftpPath) const
{
    const std::string login = m_base + "/home/" + m_user;
    if (ftpPath.empty())
        return login;
    fs::path p(ftpPath);
    if (!p.is_absolute())
        p = fs::path(LoginFolder()) / p;
    std::string norm = p.lexically_normal().string();
    while (norm.size() > 1 && norm.back() == '/')
        norm.pop_back();
    if (m_options.chroot)
        return norm == "/" ? login : login + norm;
    if (norm == "/home" || norm.rfind("/home/", 0) == 0)
        return m_base + norm;
    return norm;
}

std::string HostingAccount::WebRoot() const
{
    return LocalPath() + "/public_html";
}

std::string HostingAccount::ProtocolLog() const
{
    return m_base.empty() ? std::string() : ReadFile(m_base + "/vsftpd.log");
}

std::vector<std::string> HostingAccount::Commands() const
{
    // ... [pid 5] [joe] FTP command: Client "127.0.0.1", "CWD My Folder"
    static const std::string marker = "FTP command: Client \"";
    std::vector<std::string> commands;
    std::istringstream in(ProtocolLog());
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const size_t start = line.find("\", \"", at + marker.size());
        if (start == std::string::npos || line.size() < start + 5 || line.back() != '"')
            continue;
        std::string command = line.substr(start + 4, line.size() - start - 5);
        if (command.size() >= 5 && strncasecmp(command.c_str(), "PASS ", 5) == 0)
            command = command.substr(0, 5) + "<password>";
        commands.push_back(command);
    }
    return commands;
}

void HostingAccount::DropConnections()
{
    if (m_ftp.pid <= 0)
        return;
    std::vector<int> sessions;
    AddDescendants(m_ftp.pid, sessions);
    for (int pid : sessions)
        kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline &&
           !std::all_of(sessions.begin(), sessions.end(), [](int pid) { return Ended(pid); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void HostingAccount::FreezeConnections(bool frozen)
{
    if (m_ftp.pid <= 0)
        return;
    std::vector<int> sessions;
    AddDescendants(m_ftp.pid, sessions);
    for (int pid : sessions)
        kill(pid, frozen ? SIGSTOP : SIGCONT);
}

void HostingAccount::StopFtp()
{
    StopServer(m_ftp);
}

bool HostingAccount::ServeCertificate(Certificate certificate)
{
    if (!m_certificates.Made()) {
        m_error = "the account has no certificates (TLS is off, or it was not started)";
        return false;
    }
    StopServer(m_ftp);
    m_options.certificate = certificate;
    // The old output goes with the old server; its protocol log goes on.
    const std::string config = m_base + "/vsftpd.conf";
    const std::string output = m_base + "/vsftpd.out";
    unlink(config.c_str());
    unlink(output.c_str());
    if (!WriteFile(config, FtpConfig(), 0600, 0, 0)) {
        m_error = "cannot write " + config + ": " + ErrnoText(errno);
        return false;
    }
    in_addr address{};
    inet_pton(AF_INET, m_options.address.c_str(), &address);
    std::string why;
    // The listener just killed may leave its port to the kernel for a moment.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!PortFree(address, 21, &why)) {
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = "port 21 on " + m_options.address + " stays taken (" + why + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool running = StartServer(m_ftp, "vsftpd", {FindProgram("vsftpd"), config}, output) &&
                         WaitUntilListening(m_ftp, "vsftpd", 21, output);
    if (!running)
        StopServer(m_ftp);
    return running;
}

std::vector<int> HostingAccount::Processes() const
{
    std::vector<int> all;
    for (const Server* s : {&m_ftp, &m_web}) {
        if (s->holder > 0) {
            all.push_back(s->holder);
            AddDescendants(s->holder, all);
        }
    }
    return all;
}

int HostingAccount::Mode(const std::string& ftpPath) const
{
    struct stat st{};
    if (m_base.empty() || stat(LocalPath(ftpPath).c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

bool HostingAccount::SetMode(const std::string& ftpPath, unsigned mode)
{
    return !m_base.empty() && chmod(LocalPath(ftpPath).c_str(), mode) == 0;
}

bool HostingAccount::GiveToUser(const std::string& ftpPath)
{
    return !m_base.empty() && lchown(LocalPath(ftpPath).c_str(), m_uid, static_cast<gid_t>(-1)) == 0;
}

bool HostingAccount::MakeUserFolder(const std::string& ftpPath)
{
    return !m_base.empty() && mkdir(LocalPath(ftpPath).c_str(), 0755) == 0 && GiveToUser(ftpPath);
}

bool HostingAccount::MakeLink(const std::string& ftpPath, const std::string& target)
{
    return !m_base.empty() && symlink(target.c_str(), LocalPath(ftpPath).c_str()) == 0 && GiveToUser(ftpPath);
}
