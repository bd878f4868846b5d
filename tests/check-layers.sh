#!/usr/bin/env bash
# The engine's layering, as its include lines show it: Platform/ includes nothing from the folders above it,
# and no engine file includes a Qt header other than QtCore's (QtGui and QtWidgets stay out of the engine).
# The application model (App/Model/) runs under a QCoreApplication: QtCore and QtDBus headers only. The
# application parses no file from outside itself: only the content helper calls the parsers.
# Prints each offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
qtcore=${1:-$(pkg-config --variable=includedir Qt6Core)/QtCore}
status=0
for file in VaultCore/Platform/*.h VaultCore/Platform/*.cpp; do
  while IFS= read -r header; do
    [ -f "VaultCore/Platform/$header" ] || { echo "$file includes \"$header\" from above Platform/"; status=1; }
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
done
while IFS=: read -r file line header; do
  name=${header#Qt*/}
  [ -f "$qtcore/$name" ] && [[ $header != QtGui/* && $header != QtWidgets/* ]] ||
    { echo "$file:$line includes <$header>, which is not QtCore"; status=1; }
done < <(grep -rnoE '^#include <Q[A-Za-z/]+>' VaultCore --include='*.h' --include='*.cpp' |
         sed -E 's/#include <(.*)>/\1/')
qtdbus=$(dirname "$qtcore")/QtDBus
while IFS=: read -r file line header; do
  name=${header#Qt*/}
  { [ -f "$qtcore/$name" ] || [ -f "$qtdbus/$name" ]; } && [[ $header != QtGui/* && $header != QtWidgets/* ]] ||
    { echo "$file:$line includes <$header>, which is neither QtCore nor QtDBus"; status=1; }
done < <(grep -rnoE '^#include <Q[A-Za-z/]+>' App/Model --include='*.h' --include='*.cpp' |
         sed -E 's/#include <(.*)>/\1/')
while IFS= read -r line; do
  echo "$line: a parser of outside files called in the application (only dovevar-content parses)"
  status=1
done < <(grep -rnE 'TextExtractor::(extract|pdfText|attributedText|plainText)|ImageTextExtractor::recognizeText|ThumbnailFactory::(thumbnail|imageThumbnail|videoThumbnail|picture|imagePicture|videoPicture|scaledImage|videoFrame)\b|HeifImage::read|VideoFrameDecoder::|ContentWorker|QPdfDocument|QImageReader|QImage::fromData|loadFromData' \
         App --include='*.h' --include='*.cpp' || true)
exit $status
