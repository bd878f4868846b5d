#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Printed text in a stored image, recognised on this computer with Tesseract's English model, for content
// search. Nothing leaves the machine. Never throws: any failure gives nothing.
namespace ImageTextExtractor {

// Least confidence of a recognised line that is kept.
inline constexpr float minimumConfidence = 0.4f;

struct RecognizedLine {
    QString text;
    float confidence = 0; // 0 to 1
};

// Reads the first image of the file at full size and recognises its lines. Each thread keeps its own engine,
// made at its first call, so concurrent callers never share one.
std::optional<QString> recognizeText(const QByteArray& imageData);
bool canRecognize(const QString& typeIdentifier);

// Most memory, in MiB, that decoding one image may take: by default as much as thumbnails allow, so that a
// photograph of 48 megapixels is read. A fuzzer lowers it to keep each of its runs short.
int decodingLimitMiB();
void setDecodingLimitMiB(int limit);

// The kept lines (confidence at least `minimumConfidence`) in order, joined by line feeds and trimmed;
// nothing when no text remains.
std::optional<QString> joinedText(const std::vector<RecognizedLine>& lines);

// Reads the English model of `folder` (see modelFolder()) into memory once, for engines made later in a
// process that can no longer open files (the content helper, after it locked itself down). Call before any
// recognition; false when the folder holds no model.
bool loadModel(const QString& folder);

// Where the English model lies: $TESSDATA_PREFIX when it holds one, else the newest Debian tessdata folder;
// empty when none is installed.
QString modelFolder();

} // namespace ImageTextExtractor
