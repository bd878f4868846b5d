#pragma once

#include <QString>

#include <cstdint>

// Which in-app preview an item gets, and which symbol stands for a type in lists.
class PreviewKind {
public:
    enum Value { image, pdf, text, quickLook };

    // Larger items are never previewed in the application (64 MiB).
    static constexpr std::int64_t maximumInlineBytes = 67'108'864;

    constexpr PreviewKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Too large or of an unknown type: quickLook. Otherwise images, PDFs, text and source code get their own
    // view, anything else quickLook.
    static PreviewKind forItem(const QString& typeIdentifier, std::int64_t byteSize);
    // The preview kind of a record with `typeIdentifier` and `byteSize` (a library item).
    template <class Item>
    static PreviewKind of(const Item& item) {
        return forItem(item.typeIdentifier, item.byteSize);
    }

    // "photo", "doc.richtext", "film", "waveform", "doc.text", "doc.zipper" or "doc".
    static QString symbolName(const QString& typeIdentifier);

private:
    Value value_;
};
