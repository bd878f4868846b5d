/*
 * Keeps the newest configuration behind a mutex and hands the vault a copy of it at the moment of
 * writing.
 */
#include "ConfigurationWriter.h"

#include "Vault/Vault.h"

ConfigurationWriter::ConfigurationWriter(std::shared_ptr<Vault> vault, VaultConfiguration current)
    : vault_(std::move(vault)), current_(std::move(current)) {}

void ConfigurationWriter::setCurrent(const VaultConfiguration& configuration) {
    const std::lock_guard<std::mutex> guard(mutex_);
    current_ = configuration;
}

VaultConfiguration ConfigurationWriter::current() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return current_;
}

void ConfigurationWriter::writeCurrent() const {
    // The mutex is released once the copy is made, so setCurrent() does not wait for a slow write.
    vault_->updateConfiguration(current());
}
