// Arbitrary bytes as "config.json": the reader throws only JsonDecodeError; a configuration it accepts
// writes out and reads back equal, and sanitising keeps its promises and changes nothing a second time.
#include "FuzzSupport.h"
#include "Records/VaultConfiguration.h"

#include <cstdint>

using namespace FuzzSupport;

namespace {

// Works on the copy that sanitized() returns and leaves the argument as decoded, so one input can
// be checked for several channels.
void checkSanitized(const VaultConfiguration& configuration, BuildChannel channel) {
    const VaultConfiguration clean = configuration.sanitized(channel);
    require(clean.quickUnlockExpiryHours >= 0, "a sanitised configuration keeps a negative expiry");
    // Reads as an implication: only the calculatorDecoy mode needs isDecoyActive() to hold, and
    // any other mode passes.
    require(clean.disguiseMode != DisguiseMode::calculatorDecoy || clean.isDecoyActive(),
            "a sanitised configuration keeps a calculator disguise that cannot be opened");
    // Only appStore is pinned to fixed values; developerID has just the channel-independent checks
    // to meet.
    if (channel == BuildChannel::appStore)
        require(clean.disguiseMode == DisguiseMode::discreet && clean.storageModel == StorageModel::perFile,
                "the App Store channel kept a disguise or the disk image");
    require(clean.sanitized(channel) == clean, "sanitising twice changed the configuration again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultConfiguration configuration;
    if (!decoded([&] { configuration = VaultConfiguration::fromJsonData(bytes(data, size)); }))
        return 0;
    // Both layouts must carry the same values, so the comparison is between configurations, not
    // between bytes.
    for (const auto style : {OrderedJson::Style::Compact, OrderedJson::Style::Pretty}) {
        const QByteArray written = configuration.toJson().serialize(style, true);
        VaultConfiguration again;
        // The && compares only after a successful read, so a refusal of the written form fails
        // here too.
        require(decoded([&] { again = VaultConfiguration::fromJsonData(written); }) && again == configuration,
                "a configuration read back from its own JSON differs");
    }
    // Takes the configuration as read, before any sanitising: an expiry of -1, if accepted by the
    // reader, must come out as 0 or more.
    checkSanitized(configuration, BuildChannel::appStore);
    checkSanitized(configuration, BuildChannel::developerID);
    return 0;
}
