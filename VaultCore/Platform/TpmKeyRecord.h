#pragma once

#include <QByteArray>

#include <tss2/tss2_tpm2_types.h>

#include <optional>

// The wrapped form of a TPM key agreement key, as an enrolment carries it: a version byte, a flags byte, then
// the key's public and private areas as the TPM marshals them. Only the TPM that made the key can load the
// private area again. The reader is strict: the exact layout, no trailing bytes, and a public area that is
// our own key template with a 32-byte point.
struct TpmKeyRecord {
    static constexpr char version = 1;
    // Longer records are refused before anything is unmarshalled (ours are about 200 bytes).
    static constexpr qsizetype maximumSize = 1024;

    // The key is used only after the user passed a fingerprint check.
    bool fingerprintGate = false;
    TPM2B_PUBLIC publicArea{};
    TPM2B_PRIVATE privateArea{};

    QByteArray encode() const;
    static std::optional<TpmKeyRecord> decode(const QByteArray& bytes);

    // The template of every key: a P-256 key for ECDH with SHA-256 that never leaves its TPM, may not be
    // duplicated, was generated inside it, needs no authorisation value and is outside dictionary-attack
    // protection (an empty authorisation has nothing to guess).
    static TPM2B_PUBLIC keyTemplate();
    // The TCG's standard ECC storage root key, which the same TPM always derives again from its storage seed.
    static TPM2B_PUBLIC storageRootTemplate();
};
