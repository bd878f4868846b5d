// Feeds arbitrary bytes to image text recognition (image decoding and the recognition engine): it must
// return, without a crash, a leak or undefined behaviour.
#include "ImageTextExtractor.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image plug-ins and fonts need an application object; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QGuiApplication> application = std::make_unique<QGuiApplication>(*argc, *argv);
    // A few mutated header bytes can claim a page of tens of megapixels, which the product accepts but which
    // takes seconds to read; a lower decoding limit keeps the runs many and short.
    ImageTextExtractor::setDecodingLimitMiB(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto text = ImageTextExtractor::recognizeText(bytes);
    if (text && text->trimmed().isEmpty())
        std::abort();
    return 0;
}
