// Times sealing and opening a library index of 100,000 items beside AES-GCM over the same bytes, since every
// library edit rewrites the whole index and every unlock reads it.

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteBuffer.h"
#include "Platform/JsonWriter.h"
#include "Platform/LargePages.h"
#include "Platform/Uuid.h"
#include "Records/IndexCodec.h"
#include "Records/VaultIndex.h"
#include "support/SyntheticLibrary.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

int main() {
    // The memory policy of the application, which sets it at start.
    LargePages::keepFreedMemory();
    constexpr int itemCount = 100'000;
    const VaultIndex index = makeSyntheticIndex(itemCount, 2'000);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const QByteArray json = index.toJson();
    const QByteArray box = index.sealed(key);
    if (!(VaultIndex::open(box, key) == index)) {
        std::fprintf(stderr, "index did not round-trip\n");
        return 1;
    }

    // The engine's own path: the codec's kept memory, the sealed bytes handed on without a copy. The floors
    // run AES-GCM between buffers that are already touched, as the codec's are after its first use.
    constexpr int runs = 7;
    const double encodeSeal =
        medianMs(runs, [&] { IndexCodec::seal(index, key, [](const std::uint8_t*, std::size_t) {}); });
    const auto fromBox = [&](std::uint8_t* out, std::size_t length) {
        std::memcpy(out, box.constData(), length);
    };
    // The opened index is kept until the next run, as an unlocked vault keeps it: letting it go is not timed.
    std::optional<VaultIndex> opened;
    const double openDecode = medianMs(
        runs, [&] { opened.emplace(IndexCodec::open(static_cast<std::size_t>(box.size()), fromBox, key)); },
        [&] { opened.reset(); });
    std::vector<std::uint8_t> sealedBytes(static_cast<std::size_t>(box.size())), plain(json.size());
    const double gcmSeal = medianMs(runs, [&] {
        SymmetricCrypto::sealInto(reinterpret_cast<const std::uint8_t*>(json.constData()), plain.size(), key,
                                  {}, sealedBytes.data());
    });
    const double gcmOpen = medianMs(runs, [&] {
        (void)SymmetricCrypto::openInto(reinterpret_cast<const std::uint8_t*>(box.constData()),
                                        static_cast<std::size_t>(box.size()), key, {}, plain.data());
    });
    ByteBuffer kept;
    const double encodeOnly = medianMs(runs, [&] {
        JsonWriter writer(kept);
        index.writeJson(writer);
    });
    const double decodeOnly = medianMs(
        runs, [&] { opened.emplace(VaultIndex::fromJson(json)); }, [&] { opened.reset(); });

    std::printf("index of %d items, %d folders: %.1f MB of JSON\n", itemCount, 2'000,
                static_cast<double>(json.size()) / 1e6);
    std::printf("encode + seal   %8.1f ms   (goal <= 100 ms; AES-GCM seal of the same bytes %.1f ms; "
                "encode alone %.1f ms)\n",
                encodeSeal, gcmSeal, encodeOnly);
    std::printf("open + decode   %8.1f ms   (goal <= 100 ms; AES-GCM open of the same bytes %.1f ms; "
                "decode alone, with a parser made afresh, %.1f ms)\n",
                openDecode, gcmOpen, decodeOnly);
    return 0;
}
