// Times sealing and opening a library index of 100,000 items beside AES-GCM over the same bytes, since every
// library edit rewrites the whole index and every unlock reads it.

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/Uuid.h"
#include "Records/VaultIndex.h"
#include "support/SyntheticLibrary.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

int main() {
    constexpr int itemCount = 100'000;
    const VaultIndex index = makeSyntheticIndex(itemCount, 2'000);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const QByteArray json = index.toJson();
    const QByteArray box = index.sealed(key);
    if (!(VaultIndex::open(box, key) == index)) {
        std::fprintf(stderr, "index did not round-trip\n");
        return 1;
    }

    constexpr int runs = 7;
    const double encodeSeal = medianMs(runs, [&] { (void)index.sealed(key); });
    const double openDecode = medianMs(runs, [&] { (void)VaultIndex::open(box, key); });
    const double gcmSeal = medianMs(runs, [&] { (void)SymmetricCrypto::seal(json, key); });
    const double gcmOpen = medianMs(runs, [&] { (void)SymmetricCrypto::open(box, key); });
    const double encodeOnly = medianMs(runs, [&] { (void)index.toJson(); });
    const double decodeOnly = medianMs(runs, [&] { (void)VaultIndex::fromJson(json); });

    std::printf("index of %d items, %d folders: %.1f MB of JSON\n", itemCount, 2'000,
                static_cast<double>(json.size()) / 1e6);
    std::printf("encode + seal   %8.1f ms   (goal <= 100 ms; AES-GCM seal of the same bytes %.1f ms; "
                "encode alone %.1f ms)\n",
                encodeSeal, gcmSeal, encodeOnly);
    std::printf("open + decode   %8.1f ms   (goal <= 150 ms; AES-GCM open of the same bytes %.1f ms; "
                "decode alone %.1f ms)\n",
                openDecode, gcmOpen, decodeOnly);
    return 0;
}
