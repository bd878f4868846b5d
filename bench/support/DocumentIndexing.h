#pragma once

#include "support/BenchMeasures.h"

#include "Vault/Vault.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The text of a document's bytes, by whichever parser a benchmark measures.
using ExtractText = std::function<std::optional<QString>(const QByteArray& bytes, const QString& type)>;

// Reads each of `documents` from the vault, extracts its text and records it (or that it has none) inside one
// batch, as the indexing runs do; the seconds it took.
inline double indexDocuments(Vault& vault, const QList<VaultItem>& documents, const ExtractText& extract) {
    const auto start = std::chrono::steady_clock::now();
    vault.performBatch([&] {
        for (const VaultItem& item : documents) {
            if (const std::optional<QString> text = extract(vault.contents(item), item.typeIdentifier))
                vault.indexText(item.id, *text);
            else
                vault.markIndexedWithoutText(item.id);
        }
    });
    return seconds(start);
}
