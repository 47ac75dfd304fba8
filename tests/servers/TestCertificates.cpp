/*
 * Builds the TLS test files by running the openssl program in child processes. RunProgram forks a
 * child with pipes on its standard input and output and polls both until the output ends or a
 * deadline passes. TestCertificates::Make records the folder, then MakeAll writes the authority's
 * configuration, database and serial there. MakeAll then runs the openssl steps in a fixed order,
 * the authority first and each request before its signing. Last, it makes a DER copy of each
 * certificate and stores its SHA-256 fingerprint.
 */
#include "servers/TestCertificates.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// The authority's configuration for `openssl ca`: it copies nothing from the requests, the
// server extensions come from the section named on its command line, with the names from the
// environment.
const char* const kCaConfig =
    "[ca]\n"
    "default_ca = test_ca\n"
    "[test_ca]\n"
    "dir = .\n"
    "database = index.txt\n"
    "new_certs_dir = issued\n"
    "serial = serial\n"
    "default_md = sha256\n"
    "policy = any_name\n"
    "copy_extensions = none\n"
    "unique_subject = no\n"
    "[any_name]\n"
    "commonName = supplied\n"
    "[server]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical, digitalSignature, keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid\n"
    "subjectAltName = $ENV::KESTRUNE_TEST_NAMES\n";

} // namespace

int RunProgram(const std::vector<std::string>& args, std::string* output, const std::string& input,
               const std::vector<std::string>& environment, int timeoutSeconds)
{
    output->clear();
    std::vector<std::string> env;
    // The child gets our whole environment, with the caller's lines appended after it.
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of any exec'd program, including this child's. Only the dup2
    // copies on 0, 1 and 2 survive, because dup2 does not copy the flag.
    if (pipe2(in, O_CLOEXEC) != 0) {
        *output = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        *output = std::string("pipe: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t pid = fork();
    // In the child, standard output and standard error both go into the one pipe, so their text
    // arrives interleaved in *output.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execvpe(argv[0], argv.data(), envp.data());
        // If exec fails, the reason goes to the pipe (fd 2 is already redirected), so the parent
        // reads it into *output. The status is 127, as shells use.
        const char* why = std::strerror(errno);
        if (write(2, why, std::strlen(why)) < 0) {
        }
        _exit(127);
    }
    // The parent closes the child's ends before checking the fork result, so they are closed on
    // fork failure too. Keeping out[1] open would stop read from ever seeing end of file.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        *output = std::string("fork: ") + std::strerror(errno);
        close(in[1]);
        close(out[0]);
        return -1;
    }
    // Ignoring SIGPIPE for the whole process makes a write to a child that has quit fail with n <
    // 0 instead of killing the test program. It stays ignored after return.
    signal(SIGPIPE, SIG_IGN);
    int writeEnd = in[1];
    std::size_t written = 0;
    // With no input, stdin is closed at once, so the child reads end of file immediately.
    if (input.empty()) {
        close(writeEnd);
        writeEnd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        // The wait is recomputed on each pass: with 30 s allowed and 12 s gone, poll waits at most
        // 18000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writeEnd, POLLOUT, 0}};
        // EINTR only goes round again, with a fresh wait; any other poll error ends the loop.
        if (poll(fds, writeEnd >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        if (writeEnd >= 0 && fds[1].revents) {
            const ssize_t n = write(writeEnd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A write error, or writing the last byte, closes stdin, so the child sees end of file
            // and the poll set shrinks to the output alone.
            if (n < 0 || written == input.size()) {
                close(writeEnd);
                writeEnd = -1;
            }
        }
        if (fds[0].revents) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            // A read of 0 means every writer has closed the pipe, which ends the loop.
            if (n <= 0)
                break;
            output->append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (writeEnd >= 0)
        close(writeEnd);
    close(out[0]);
    // Only a timed-out child is killed. The child is reaped in every case, and waitpid is retried
    // when a signal interrupts it.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        *output += "\n(killed after " + std::to_string(timeoutSeconds) + " s)";
        return -1;
    }
    // A child ended by a signal counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TestCertificates::Make(const std::string& folder, const std::string& address, std::string* why)
{
    // The paths below are in `folder` already; Made() is true only once everything is there.
    m_folder = folder;
    bool ok = MakeAll(folder, address, why);
    if (!ok)
        m_folder.clear();
    return ok;
}

bool TestCertificates::MakeAll(const std::string& folder, const std::string& address, std::string* why)
{
    std::string said;
    // Each step runs in `folder`, which `openssl ca` takes as its own (its database and serial).
    auto run = [&](std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"env", "-C", folder, "openssl"});
        if (RunProgram(args, &said, {}, env) == 0)
            return true;
        *why = "openssl " + args[4] + " failed: " + said;
        return false;
    };
    const std::string names = "IP:" + address + ",DNS:" + kDnsName;
    const std::string otherNames = std::string("IP:") + kOtherAddress + ",DNS:" + kOtherName;
    const std::vector<std::string> newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    // Writes a new key and a request file named after the certificate, e.g. "expired.csr".
    auto request = [&](Certificate c, const std::string& commonName) {
        std::vector<std::string> args{"req", "-new"};
        args.insert(args.end(), newKey.begin(), newKey.end());
        args.insert(args.end(), {"-keyout", KeyFile(c), "-out", std::string(CertificateName(c)) + ".csr", "-subj",
                                 "/O=Kestrune Tests/CN=" + commonName});
        return run(args);
    };
    // The names reach the configuration's subjectAltName through KESTRUNE_TEST_NAMES in the
    // child's environment. `dates` ends the command line, either as -days or as an explicit start
    // and end.
    auto sign = [&](Certificate c, const std::string& subjectNames, std::vector<std::string> dates) {
        std::vector<std::string> args{"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem",
                                      "-keyfile", "ca.key", "-extensions", "server",
                                      "-in", std::string(CertificateName(c)) + ".csr", "-out", CertFile(c)};
        args.insert(args.end(), dates.begin(), dates.end());
        return run(args, {"KESTRUNE_TEST_NAMES=" + subjectNames});
    };
    {
        // The database starts empty, and openssl ca reads the serial as hex, so the first
        // certificate gets serial 1000. Only the config stream and the mkdir are checked.
        std::ofstream config(folder + "/ca.cnf");
        config << kCaConfig;
        std::ofstream(folder + "/index.txt");
        std::ofstream(folder + "/serial") << "1000\n";
        if (!config || mkdir((folder + "/issued").c_str(), 0700) != 0) {
            *why = "cannot write the authority's files in " + folder;
            return false;
        }
    }
    // The authority is self-signed, marked as a CA and limited to signing certificates and
    // revocation lists.
    std::vector<std::string> ca{"req", "-x509"};
    ca.insert(ca.end(), newKey.begin(), newKey.end());
    ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "3650", "-subj",
                         "/O=Kestrune Tests/CN=Kestrune Test Authority", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // SelfSigned is made in one req -x509 step that never involves the authority.
    std::vector<std::string> self{"req", "-x509"};
    self.insert(self.end(), newKey.begin(), newKey.end());
    self.insert(self.end(), {"-keyout", KeyFile(Certificate::SelfSigned), "-out", CertFile(Certificate::SelfSigned),
                             "-days", "3650", "-subj", std::string("/O=Kestrune Tests/CN=") + kDnsName, "-addext",
                             "subjectAltName=" + names});
    // && stops at the first failing step, whose reason run has already put in *why. The authority
    // must exist before any sign step uses ca.pem and ca.key.
    bool ok = run(ca) && request(Certificate::CaSigned, kDnsName) &&
              sign(Certificate::CaSigned, names, {"-days", "3650"}) && run(self) &&
              request(Certificate::Expired, kDnsName) &&
              sign(Certificate::Expired, names, {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"}) &&
              request(Certificate::WrongName, kOtherName) &&
              sign(Certificate::WrongName, otherNames, {"-days", "3650"});
    // Each pass converts one certificate to DER, then prints its fingerprint. Afterwards `said`
    // holds that line, e.g. "sha256 Fingerprint=AB:CD:...", and the text after '=' is the
    // fingerprint.
    for (Certificate c : kAllCertificates) {
        ok = ok && run({"x509", "-in", CertFile(c), "-outform", "DER", "-out", DerFile(c)}) &&
             run({"x509", "-in", CertFile(c), "-noout", "-fingerprint", "-sha256"});
        // "sha256 Fingerprint=AB:CD:..."
        const std::size_t at = said.find('=');
        if (!ok || at == std::string::npos) {
            if (ok)
                *why = "openssl printed no fingerprint: " + said;
            return false;
        }
        std::string& fingerprint = m_fingerprints[static_cast<std::size_t>(c)];
        fingerprint = said.substr(at + 1);
        // Strips the line ending openssl prints, so the stored fingerprint is only the hex pairs.
        while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
            fingerprint.pop_back();
    }
    return true;
}
