// Feeds arbitrary bytes to one reader of stored documents: it must return, without a crash, a leak or
// undefined behaviour, and whatever it returns must respect the extractor's promises.
#include "TextCap.h"
#include "TextExtractor.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto text = TextExtractor::attributedText(bytes, TextExtractor::DocumentType::rtf);
    if (text && (text->isEmpty() || text->trimmed() != *text ||
                 TextCap::characterCount(*text) > TextExtractor::maximumCharacters))
        std::abort();
    return 0;
}
