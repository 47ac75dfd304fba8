// The messages between a test hosting account served on Linux (hosting-account --serve) and a test
// program that uses it from elsewhere (the Windows build under Wine): a message is a list of byte
// strings, written as "<count>\n" and then "<length>\n<bytes>" for each, so that any byte (a CR in
// a file name, a whole protocol log) goes through as it is.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "servers/HostingAccount.h"

namespace accountwire {

inline constexpr const char* kStart = "start";
inline constexpr const char* kPing = "ping";
inline constexpr const char* kOk = "ok";
inline constexpr const char* kError = "error";

inline std::string Encode(const std::vector<std::string>& fields)
{
    std::string out = std::to_string(fields.size()) + "\n";
    for (const std::string& f : fields)
        out += std::to_string(f.size()) + "\n" + f;
    return out;
}

// Takes one whole message from the front of `buffer` into `fields`; false (buffer untouched) while
// more bytes are needed, and false with `bad` set when the bytes are no message at all.
inline bool TakeMessage(std::string& buffer, std::vector<std::string>& fields, bool& bad)
{
    bad = false;
    std::size_t at = 0;
    auto number = [&](std::size_t& value) {
        const std::size_t end = buffer.find('\n', at);
        if (end == std::string::npos) {
            bad = buffer.size() - at > 20;
            return false;
        }
        if (end == at || end - at > 19 || buffer.find_first_not_of("0123456789", at) < end) {
            bad = true;
            return false;
        }
        value = std::stoull(buffer.substr(at, end - at));
        at = end + 1;
        return true;
    };
    std::size_t count = 0;
    if (!number(count))
        return false;
    if (count > 1000000) {
        bad = true;
        return false;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (!number(length))
            return false;
        if (buffer.size() - at < length)
            return false;
        out.push_back(buffer.substr(at, length));
        at += length;
    }
    buffer.erase(0, at);
    fields = std::move(out);
    return true;
}

// The options as the fields of a start request: name and value pairs after kStart.
inline std::vector<std::string> StartRequest(const AccountOptions& o)
{
    std::vector<std::string> f{kStart};
    auto add = [&](const char* name, const std::string& value) {
        f.push_back(name);
        f.push_back(value);
    };
    auto flag = [&](const char* name, bool value) { add(name, value ? "1" : "0"); };
    flag("chroot", o.chroot);
    flag("asciiConversion", o.asciiConversion);
    flag("chmodAllowed", o.chmodAllowed);
    flag("activeAllowed", o.activeAllowed);
    flag("publicHtml", o.publicHtml);
    flag("emptyPublicHtml", o.emptyPublicHtml);
    flag("web", o.web);
    flag("cgiAsAccountUser", o.cgiAsAccountUser);
    flag("notFoundSays404", o.notFoundSays404);
    add("address", o.address);
    add("tls", o.tls == Tls::Required ? "required" : o.tls == Tls::Optional ? "optional" : "none");
    add("certificate", CertificateName(o.certificate));
    for (const std::string& line : o.ftpConfig)
        add("ftpConfig", line);
    for (const std::string& line : o.webConfig)
        add("webConfig", line);
    for (const auto& [url, folder] : o.webAliases) {
        add("webAliasUrl", url);
        add("webAliasFolder", folder);
    }
    return f;
}

// The options of a start request; false with the offending name when a field is unknown.
inline bool OptionsOf(const std::vector<std::string>& f, AccountOptions& o, std::string& why)
{
    if (f.empty() || f[0] != kStart || f.size() % 2 != 1) {
        why = "not a start request";
        return false;
    }
    for (std::size_t i = 1; i + 1 < f.size(); i += 2) {
        const std::string& name = f[i];
        const std::string& value = f[i + 1];
        const bool on = value == "1";
        if (name == "chroot")
            o.chroot = on;
        else if (name == "asciiConversion")
            o.asciiConversion = on;
        else if (name == "chmodAllowed")
            o.chmodAllowed = on;
        else if (name == "activeAllowed")
            o.activeAllowed = on;
        else if (name == "publicHtml")
            o.publicHtml = on;
        else if (name == "emptyPublicHtml")
            o.emptyPublicHtml = on;
        else if (name == "web")
            o.web = on;
        else if (name == "cgiAsAccountUser")
            o.cgiAsAccountUser = on;
        else if (name == "notFoundSays404")
            o.notFoundSays404 = on;
        else if (name == "address")
            o.address = value;
        else if (name == "tls" || name == "certificate") {
            const bool known = name == "certificate" ? CertificateNamed(value, &o.certificate)
                                                     : value == "none" || value == "optional" || value == "required";
            if (!known) {
                why = "unknown " + name + " \"" + value + "\"";
                return false;
            }
            if (name == "tls")
                o.tls = value == "required" ? Tls::Required : value == "optional" ? Tls::Optional : Tls::None;
        }
        else if (name == "ftpConfig")
            o.ftpConfig.push_back(value);
        else if (name == "webConfig")
            o.webConfig.push_back(value);
        else if (name == "webAliasUrl")
            o.webAliases.emplace_back(value, std::string());
        else if (name == "webAliasFolder" && !o.webAliases.empty())
            o.webAliases.back().second = value;
        else {
            why = "unknown option " + name;
            return false;
        }
    }
    return true;
}

} // namespace accountwire
