// What the benchmarks that install onto a test hosting account share: a start inside a private
// network, a fresh remote folder for each run, the check that a run installed the package whole,
// and the commands of the server's protocol log by verb.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchPackage.h"
#include "servers/HostingAccount.h"

// Runs main in a network of its own, entered before any thread starts (the servers get
// 127.0.0.1:21 there); errors are printed under the benchmark's name.
inline int RunInPrivateNetwork(const char* name, const std::function<int()>& main)
{
    std::string why;
    if (!EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        return 1;
    }
    try {
        return main();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh remote folder "/public_html/<name>/", as the account's user would have made it.
inline std::string FreshFolder(const HostingAccount& account, const std::string& name)
{
    const std::string remote = "/public_html/" + name + "/";
    const std::string local = account.LocalPath(remote);
    std::filesystem::remove_all(local);
    std::filesystem::create_directory(local);
    if (chown(local.c_str(), account.Uid(), account.Uid()) != 0)
        throw std::runtime_error("cannot give " + local + " to the account's user");
    return remote;
}

// What is wrong with the package as installed in the remote folder: every folder there, every file
// byte for byte, scripts 755 and the rest 644. Empty when nothing is; at most five files named.
inline std::vector<std::string> InstalledProblems(const BenchPackage& package, const HostingAccount& account,
                                                  const std::string& remoteFolder)
{
    std::vector<std::string> problems;
    for (const std::string& folder : package.folders)
        if (!std::filesystem::is_directory(account.LocalPath(remoteFolder + folder)))
            problems.push_back("missing folder " + folder);
    int wrong = 0;
    for (const BenchPackage::File& f : package.files) {
        const std::string path = account.LocalPath(remoteFolder + f.name);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            if (++wrong <= 5)
                problems.push_back("missing file " + f.name);
            continue;
        }
        const mode_t want = BenchPackage::IsScript(f.name) ? 0755 : 0644;
        std::string problem;
        if ((st.st_mode & 0777) != want) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
            problem = f.name + " has mode " + mode;
        } else if (ReadWholeFile(path) != f.data) {
            problem = f.name + " differs from the package";
        }
        if (!problem.empty() && ++wrong <= 5)
            problems.push_back(problem);
    }
    if (wrong > 5)
        problems.push_back(std::to_string(wrong) + " files wrong in all");
    return problems;
}

// The verb of a command of the protocol log, upper case; "SITE CHMOD" for a SITE command.
inline std::string VerbOf(const std::string& command)
{
    std::istringstream in(command);
    std::string verb, second;
    in >> verb;
    std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
    if (verb == "SITE" && in >> second) {
        std::transform(second.begin(), second.end(), second.begin(), [](unsigned char c) { return std::toupper(c); });
        verb += " " + second;
    }
    return verb;
}
