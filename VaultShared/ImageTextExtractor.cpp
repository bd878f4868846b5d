#include "ImageTextExtractor.h"

#include "HeifImage.h"
#include "Platform/TypeIdentifiers.h"
#include "ThumbnailFactory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <utility>

namespace {

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// Tesseract spreads parts of each recognition over OpenMP threads, with thread counts fixed in its code.
// Beside other engines, other worker threads and a busy machine those teams oversubscribe the cores, and
// OpenMP's spinning threads then make a recognition many times slower. With no parallel region active, each
// engine works on its own worker thread only and scales predictably.
void keepOpenMpOnThisThread() {
    using Setter = void (*)(int);
    const std::pair<const char*, int> settings[] = {{"omp_set_max_active_levels", 0},
                                                    {"omp_set_num_threads", 1}};
    for (const auto& [name, value] : settings) {
        void* symbol = dlsym(RTLD_DEFAULT, name);
        if (!symbol)
            continue; // an engine built without OpenMP
        Setter set = nullptr;
        std::memcpy(&set, &symbol, sizeof symbol);
        set(value);
    }
}

// The model that engines start from when one was handed over (a process that may not open files).
QByteArray& modelInMemory() {
    static QByteArray model;
    return model;
}

class Engine {
public:
    Engine() {
        keepOpenMpOnThisThread();
        // Tesseract reports its progress and warnings on standard error unless told where else to write.
        api_.SetVariable("debug_file", "/dev/null");
        const QByteArray& model = modelInMemory();
        if (!model.isEmpty()) {
            ready_ = api_.Init(model.constData(), static_cast<int>(model.size()), "eng",
                               tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false, nullptr) == 0;
        } else {
            const QString folder = ImageTextExtractor::modelFolder();
            if (folder.isEmpty())
                return;
            ready_ = api_.Init(QFile::encodeName(folder).constData(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
        }
        if (ready_)
            api_.SetPageSegMode(tesseract::PSM_AUTO);
    }
    ~Engine() { api_.End(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool isReady() const { return ready_; }

    std::vector<ImageTextExtractor::RecognizedLine> recognize(const QImage& grey) {
        std::vector<ImageTextExtractor::RecognizedLine> lines;
        api_.SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                      static_cast<int>(grey.bytesPerLine()));
        if (api_.Recognize(nullptr) != 0) {
            api_.Clear();
            return lines;
        }
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (it) {
            do {
                std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const float confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
                lines.push_back({QString::fromUtf8(text.get()).trimmed(), confidence});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        api_.Clear();
        return lines;
    }

private:
    tesseract::TessBaseAPI api_;
    bool ready_ = false;
};

Engine& threadEngine() {
    thread_local Engine engine;
    return engine;
}

// Grey pixels for the engine; transparent areas count as white paper, so dark text on a transparent
// background stays readable.
QImage greyImage(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

std::atomic<int> decodingLimit = ThumbnailFactory::imageAllocationLimitMiB;

// The reader's own default limit would stop short of a 48-megapixel photograph.
QImage decodedImage(const QByteArray& imageData) {
    // HEIF records its rotation as part of the picture, and libheif applies it.
    if (HeifImage::canRead(imageData))
        return HeifImage::read(imageData, decodingLimit);
    QByteArray bytes = imageData;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // This reader's own limit; the process-wide one is set once, at start.
    if (!ThumbnailFactory::withinAllocationLimit(reader.size(), decodingLimit))
        return {};
    // The pixels as stored: the image's own orientation tag is not applied.
    reader.setAutoTransform(false);
    return reader.read();
}

bool holdsModel(const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("/eng.traineddata"));
}

} // namespace

namespace ImageTextExtractor {

std::optional<QString> recognizeText(const QByteArray& imageData) {
    if (imageData.isEmpty())
        return std::nullopt;
    try {
        const QImage image = decodedImage(imageData);
        if (image.isNull())
            return std::nullopt;
        Engine& engine = threadEngine();
        if (!engine.isReady())
            return std::nullopt;
        const QImage grey = greyImage(image);
        if (grey.isNull())
            return std::nullopt;
        return joinedText(engine.recognize(grey));
    } catch (...) {
        return std::nullopt;
    }
}

bool loadModel(const QString& folder) {
    if (folder.isEmpty())
        return false;
    QFile file(folder + QStringLiteral("/eng.traineddata"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    modelInMemory() = file.readAll();
    return !modelInMemory().isEmpty();
}

int decodingLimitMiB() {
    return decodingLimit;
}

void setDecodingLimitMiB(int limit) {
    decodingLimit = limit;
}

bool canRecognize(const QString& typeIdentifier) {
    return TypeIdentifiers::isKnown(typeIdentifier) &&
           TypeIdentifiers::conforms(typeIdentifier, TypeIdentifiers::image);
}

std::optional<QString> joinedText(const std::vector<RecognizedLine>& lines) {
    QStringList kept;
    for (const RecognizedLine& line : lines) {
        if (line.confidence >= minimumConfidence)
            kept.append(line.text);
    }
    const QString text = kept.join(u'\n').trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString modelFolder() {
    const QString fromEnvironment = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!fromEnvironment.isEmpty()) {
        for (const QString& candidate : {fromEnvironment, fromEnvironment + QStringLiteral("/tessdata")}) {
            if (holdsModel(candidate))
                return QDir::cleanPath(candidate);
        }
    }
    // Debian installs the model under a folder named by the engine's major version.
    QDir root(QStringLiteral("/usr/share/tesseract-ocr"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions) {
        const QString candidate = root.filePath(version + QStringLiteral("/tessdata"));
        if (holdsModel(candidate))
            return candidate;
    }
    return {};
}

} // namespace ImageTextExtractor
