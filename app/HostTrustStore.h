// The hosts' remembered encryption decisions, kept per user beside the settings: in their own
// "TrustedHosts" section of the application's settings store, one group per host.
#pragma once
#include <optional>
#include <string>

#include "ftp/HostTrust.h"

class CHostTrustStore : public IHostTrustStore {
public:
    // Uses the settings store the application selected (CInstallerApp::SetRegistryKey); without one
    // nothing is found and nothing is kept.
    std::optional<HostRecord> Load(const std::string& key) override;
    bool Save(const std::string& key, const HostRecord& record) override;

    // The group a host's record is kept in: letters, digits, '.', '-' and '_' as they are, every
    // other byte as %XX, so that any host name makes one valid group of its own.
    static std::string GroupName(const std::string& key);
};
