// The hosts' remembered decisions in the application's settings store.
#include "app/HostTrustStore.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>

namespace {

const char kSection[] = "TrustedHosts";

// Builds the full settings path of one value; a key such as "host a:21" gives
// "TrustedHosts/host%20a%3A21/Trusted".
wxString Entry(const std::string& key, const char* name)
{
    return wxString::FromUTF8(std::string(kSection) + "/" + CHostTrustStore::GroupName(key) + "/" + name);
}

} // namespace

std::string CHostTrustStore::GroupName(const std::string& key)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : key) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            // The high and low nibbles of the byte become two hex digits, so a space (0x20)
            // becomes "%20". Each byte of a multi-byte UTF-8 character is escaped separately.
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    // An empty name would be the section itself.
    return name.empty() ? "%" : name;
}

std::optional<HostRecord> CHostTrustStore::Load(const std::string& key)
{
    // Passing false means no default store is created, so nothing is found until one has been set.
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return std::nullopt;
    wxLogNull quiet;
    wxString fingerprint;
    bool trusted = false, seenWithTls = false, plainAllowed = false;
    // All four values must be present. A record with any one missing counts as absent rather than
    // being filled with defaults.
    if (!config->Read(Entry(key, "Fingerprint"), &fingerprint) || !config->Read(Entry(key, "Trusted"), &trusted) ||
        !config->Read(Entry(key, "SeenWithTls"), &seenWithTls) || !config->Read(Entry(key, "PlainAllowed"), &plainAllowed))
        return std::nullopt;
    return HostRecord{fingerprint.utf8_string(), trusted, seenWithTls, plainAllowed};
}

bool CHostTrustStore::Save(const std::string& key, const HostRecord& record)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return false;
    wxLogNull quiet;
    // The chain stops at the first failed write. A failing Flush also counts as a failure, so true
    // means the record reached storage.
    const bool ok = config->Write(Entry(key, "Fingerprint"), wxString::FromUTF8(record.fingerprint)) &&
                    config->Write(Entry(key, "Trusted"), record.trusted) &&
                    config->Write(Entry(key, "SeenWithTls"), record.seenWithTls) &&
                    config->Write(Entry(key, "PlainAllowed"), record.plainAllowed) && config->Flush();
#ifndef __WINDOWS__
    // Otherwise the settings object tries again when it goes, and that attempt would show a box.
    if (!ok)
        if (auto* file = dynamic_cast<wxFileConfig*>(config))
            file->DisableAutoSave();
#endif
    return ok;
}
