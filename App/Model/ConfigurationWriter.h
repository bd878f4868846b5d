#pragma once

#include "Records/VaultConfiguration.h"

#include <memory>
#include <mutex>

class Vault;

// The one path by which an open vault's configuration reaches its file. The model tells it each
// configuration it publishes for the vault; a write, a job on the work queue, stores the configuration that
// is current when it runs. So saves that were asked for in any order, or that waited behind long work, never
// put an older configuration over a newer one. The vault adopts a configuration only once it is stored.
class ConfigurationWriter {
public:
    ConfigurationWriter(std::shared_ptr<Vault> vault, VaultConfiguration current);

    // Main thread: the configuration now published for this vault.
    void setCurrent(const VaultConfiguration& configuration);
    VaultConfiguration current() const;
    // Work queue: stores the current configuration; throws what the vault throws.
    void writeCurrent() const;

    const std::shared_ptr<Vault>& vault() const { return vault_; }

private:
    const std::shared_ptr<Vault> vault_;
    mutable std::mutex mutex_;
    VaultConfiguration current_;
};
