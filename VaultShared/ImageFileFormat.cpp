/*
 * Tells image formats apart by their signatures and maps each to a file extension. Data shorter
 * than a signature simply does not match.
 */
#include "ImageFileFormat.h"

ImageFileFormat ImageFileFormat::detect(const QByteArray& data) {
    static const QByteArray jpegStart = QByteArray::fromHex("ffd8ff");
    static const QByteArray pngSignature = QByteArray::fromHex("89504e470d0a1a0a");
    if (data.startsWith(jpegStart))
        return jpeg;
    if (data.startsWith(pngSignature))
        return png;
    // Bytes 4 to 7 must read "ftyp"; bytes 8 to 11 are the brand, of which three letters decide:
    // "heic" matches "hei", while "avif" matches nothing and gives unknown.
    if (data.size() >= 12 && data.mid(4, 4) == "ftyp") {
        QByteArray brand = data.mid(8, 4);
        for (const char byte : brand) {
            if (static_cast<unsigned char>(byte) > 0x7F)
                return unknown;
        }
        brand = brand.toLower();
        for (const char* prefix : {"hei", "hev", "mif", "msf"}) {
            if (brand.startsWith(prefix))
                return heif;
        }
    }
    return unknown;
}

QString ImageFileFormat::fileExtension() const {
    switch (value_) {
    case heif:
        return u"heic"_qs;
    case png:
        return u"png"_qs;
    case jpeg:
    case unknown:
        break;
    }
    return u"jpg"_qs;
}
