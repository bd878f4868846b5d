/*
 * Turns requests, range reads and answers into small tagged messages and back, while the bulk data
 * (file bytes, text, pixels, page sizes) lies in the shared region. A message passes through
 * framed onto a pipe, and takeMessage cuts the received stream into messages again. After a
 * request the helper may ask for ranges, one reply to each, until answerMessage fills the region
 * and describes what lies there; readHelperMessage accepts either kind. Fields carry no names, so
 * a writer and its reader must keep the same order and widths. A message that breaks a rule is
 * read as nullopt, never as a partial result.
 */
#include "ContentProtocol.h"

#include "TextDecoding.h"
#include "ThumbnailFactory.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ContentProtocol {

namespace {

// The first byte of a message. The application sends Q and D and the helper R and A, so a message
// that comes back the wrong way is refused by its tag.
constexpr char requestTag = 'Q';
constexpr char readRequestTag = 'R';
constexpr char readReplyTag = 'D';
constexpr char answerTag = 'A';

constexpr qsizetype maximumTypeIdentifierLength = 1024;
// Applied on both sides: answerMessage sends `nothing` for a longer report, and readAnswer refuses
// one.
constexpr qint64 maximumReportLength = 65536;
// The largest item size a request may name; far above any file, and safe to add a region's size to.
constexpr qint64 maximumSourceSize = qint64(1) << 56;
// A thumbnail fits a square of this side: the larger of an image's and a video frame's.
constexpr int thumbnailSide = std::max(int(ThumbnailFactory::maxPixelSize), ThumbnailFactory::videoFrameBox);

// Builds a message field by field. The type given to put() decides how many bytes go out, which is
// why callers cast each value to a fixed-width type.
class Writer {
public:
    explicit Writer(char tag) { bytes_.append(tag); }
    template <class T>
    Writer& put(T value) {
        char raw[sizeof(T)];
        qToLittleEndian(value, raw);
        bytes_.append(raw, sizeof raw);
        return *this;
    }
    Writer& append(QByteArrayView raw) {
        bytes_.append(raw);
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Reads fields in order; any read past the end marks the whole message broken.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}
    template <class T>
    T get() {
        // Once a read has failed, this and later calls return zero, so callers may read a run of
        // fields and check complete() or ok() once, before they use a value.
        if (!take(sizeof(T)))
            return T{};
        // take() has already moved the position, so the field lies just behind it: after a
        // one-byte tag, a qint64 moves it from 1 to 9 and is read at 9 - 8 = 1.
        return qFromLittleEndian<T>(bytes_.data() + position_ - qsizetype(sizeof(T)));
    }
    double getDouble() {
        // Goes through an integer so that the byte order is handled as for other fields;
        // answerMessage writes page sizes the same way.
        const quint64 bits = get<quint64>();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QByteArrayView raw(qsizetype length) {
        if (length < 0 || !take(length))
            return {};
        return bytes_.sliced(position_ - length, length);
    }
    // Every field was there, and nothing follows them.
    bool complete() const { return ok_ && position_ == bytes_.size(); }
    bool ok() const { return ok_; }

private:
    bool take(qsizetype count) {
        // The position never passes the end, so this subtraction cannot go negative, whereas
        // adding a huge count to the position could overflow. A failed take leaves the position
        // where it was.
        if (!ok_ || count > bytes_.size() - position_) {
            ok_ = false;
            return false;
        }
        position_ += count;
        return true;
    }
    QByteArrayView bytes_;
    qsizetype position_ = 0;
    bool ok_ = true;
};

// Checked before the byte is cast to Work. A new kind of work is accepted only if its value lies
// between these two.
bool knownWork(std::uint8_t value) {
    return value >= std::uint8_t(Work::extractText) && value <= std::uint8_t(Work::sandboxReport);
}

bool pictureFits(const QSize& size) {
    // The sides are bounded first and the product is taken in 64 bits. Both conditions matter: two
    // allowed sides can still need more than the region at 4 bytes a pixel.
    return size.width() > 0 && size.height() > 0 && size.width() <= maximumPictureSide &&
           size.height() <= maximumPictureSide && qint64(size.width()) * size.height() * 4 <= regionSize;
}

// The box a picture answer to `request` must fit, or an empty size when it carries none.
QSize pictureBox(const Request& request) {
    switch (request.work) {
    case Work::thumbnail:
        return {thumbnailSide, thumbnailSide};
    case Work::previewImage:
    case Work::pdfPage:
        return request.size;
    default:
        // A default QSize is -1 by -1, so no picture would fit it.
        return {};
    }
}

// The one payload a finished answer to this work may carry. A kind of work added without a case
// here gets `none`, and readAnswer then refuses its finished answers.
Answer::Payload expectedPayload(Work work) {
    switch (work) {
    case Work::extractText:
    case Work::recognizeText:
    case Work::richText:
        return Answer::Payload::text;
    case Work::thumbnail:
    case Work::previewImage:
    case Work::pdfPage:
        return Answer::Payload::picture;
    case Work::pdfLayout:
        return Answer::Payload::pages;
    case Work::sandboxReport:
        return Answer::Payload::report;
    }
    return Answer::Payload::none;
}

std::optional<Answer> readAnswer(Reader& reader, QByteArrayView region, const Request& request) {
    Answer answer;
    const auto outcome = reader.get<std::uint8_t>();
    const auto payload = reader.get<std::uint8_t>();
    // A failed get() gives zero, which must not be taken for an outcome.
    if (!reader.ok())
        return std::nullopt;
    if (outcome == std::uint8_t(Answer::Outcome::nothing) ||
        outcome == std::uint8_t(Answer::Outcome::needsSource)) {
        // Only a page or a layout of a kept document can be asked for again, and only when no bytes came.
        if (outcome == std::uint8_t(Answer::Outcome::needsSource) &&
            ((request.work != Work::pdfPage && request.work != Work::pdfLayout) || request.sourceSize != 0))
            return std::nullopt;
        // These outcomes end after the two bytes; a payload or trailing bytes make the answer
        // broken.
        if (payload != std::uint8_t(Answer::Payload::none) || !reader.complete())
            return std::nullopt;
        answer.outcome = Answer::Outcome(outcome);
        return answer;
    }
    // Compared as raw bytes, so the casts below only ever see known values, and a text request
    // cannot be answered with a picture.
    if (outcome != std::uint8_t(Answer::Outcome::done) ||
        payload != std::uint8_t(expectedPayload(request.work)))
        return std::nullopt;
    answer.outcome = Answer::Outcome::done;
    answer.payload = Answer::Payload(payload);
    switch (answer.payload) {
    case Answer::Payload::text: {
        const auto length = reader.get<qint64>();
        const auto cut = reader.get<std::uint8_t>();
        if (!reader.complete() || length < 0 || length > region.size() || cut > 1)
            return std::nullopt;
        // Copied first: the helper could still be changing the region.
        const QByteArray copy = region.first(length).toByteArray();
        std::optional<QString> text = TextDecoding::utf8(copy);
        // QString counts UTF-16 units, and a character outside the basic plane takes two, so text
        // at the character limit may have twice that size.
        if (!text || text->size() > 2 * maximumTextCharacters)
            return std::nullopt;
        answer.text = std::move(*text);
        answer.cut = cut == 1;
        return answer;
    }
    case Answer::Payload::picture: {
        const qint32 width = reader.get<qint32>();
        const qint32 height = reader.get<qint32>();
        const QSize size(width, height);
        const auto alpha = reader.get<std::uint8_t>();
        const QSize box = pictureBox(request);
        // A preview may be smaller than its box but not larger: for a box of 800 by 600, 800 by
        // 450 passes and 801 by 450 does not.
        if (!reader.complete() || alpha > 1 || !pictureFits(size) || size.width() > box.width() ||
            size.height() > box.height())
            return std::nullopt;
        // A page comes at the size asked for.
        if (request.work == Work::pdfPage && size != request.size)
            return std::nullopt;
        // pictureFits measured against regionSize; this measures against the view actually passed
        // in. A picture of 300 by 200 needs 240000 bytes.
        const qint64 length = qint64(size.width()) * size.height() * 4;
        if (length > region.size())
            return std::nullopt;
        QImage picture(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        // QImage is null when its memory cannot be allocated.
        if (picture.isNull())
            return std::nullopt;
        // Rows lie in the region without gaps, while scanLine follows QImage's own stride. The
        // pixels are corrected below in this private copy, so later writes to the region cannot
        // undo that.
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(picture.scanLine(y), region.data() + qint64(y) * size.width() * 4,
                        std::size_t(size.width()) * 4);
        if (!alpha) {
            // RGB32 promises an opaque pixel; whatever the helper put in the alpha byte is not kept.
            for (int y = 0; y < size.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    line[x] |= 0xff000000u;
            }
        } else {
            // Premultiplied colours never exceed their alpha; a pixel that does is made to.
            for (int y = 0; y < size.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    // With alpha 100, a pixel of red 180, green 90 and blue 40 becomes 100, 90 and
                    // 40.
                    const int a = qAlpha(line[x]);
                    line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                                    std::min(qBlue(line[x]), a), a);
                }
            }
        }
        answer.picture = std::move(picture);
        return answer;
    }
    case Answer::Payload::pages: {
        const auto count = reader.get<qint32>();
        // Each page takes two doubles, 16 bytes, so 3 pages need 48. The count is bounded before
        // it sizes the copy and the list.
        if (!reader.complete() || count < 0 || count > maximumPageCount || qint64(count) * 16 > region.size())
            return std::nullopt;
        const QByteArray copy = region.first(qint64(count) * 16).toByteArray();
        // The copy holds exactly count * 16 bytes, so these reads cannot run out and need no
        // complete() check.
        Reader pages(copy);
        answer.pageSizes.reserve(count);
        for (qint32 i = 0; i < count; ++i) {
            const double width = pages.getDouble();
            const double height = pages.getDouble();
            // The finite test is needed for NaN, which would pass both comparisons because each is
            // false for it.
            if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 || width > 1e6 ||
                height > 1e6)
                return std::nullopt;
            answer.pageSizes.append(QSizeF(width, height));
        }
        return answer;
    }
    case Answer::Payload::report: {
        answer.report.openError = reader.get<qint32>();
        answer.report.socketError = reader.get<qint32>();
        const auto dumpable = reader.get<std::uint8_t>();
        const auto length = reader.get<qint64>();
        if (!reader.complete() || dumpable > 1 || length < 0 || length > maximumReportLength ||
            length > region.size())
            return std::nullopt;
        answer.report.dumpable = dumpable == 1;
        // The environment's names, then a line feed and the descriptors, each separated by a NUL.
        const std::optional<QString> text = TextDecoding::utf8(region.first(length).toByteArray());
        if (!text)
            return std::nullopt;
        // Exactly one line feed must be there. Empty lists are fine, since a lone line feed splits
        // into two empty parts, but empty text gives one part and is refused, as is a name holding
        // a line feed.
        const QStringList parts = text->split(u'\n');
        if (parts.size() != 2)
            return std::nullopt;
        answer.report.environment = parts[0].split(QChar(0), Qt::SkipEmptyParts);
        for (const QString& number : parts[1].split(QChar(0), Qt::SkipEmptyParts)) {
            bool ok = false;
            answer.report.descriptors.append(number.toInt(&ok));
            if (!ok)
                return std::nullopt;
        }
        return answer;
    }
    case Answer::Payload::none:
        break;
    }
    return std::nullopt;
}

} // namespace

// Field order must match readRequest. The fixed part is 48 bytes, so a type of 9 bytes makes a
// message of 57. Negative sides, as in a default QSize, go out as 0 because readRequest refuses
// negative ones.
QByteArray requestMessage(const Request& request) {
    const QByteArray type = request.typeIdentifier.toUtf8().left(maximumTypeIdentifierLength);
    return Writer(requestTag)
        .put(std::uint8_t(request.work))
        .put(qint64(request.sourceSize))
        .put(qint64(request.windowLength))
        .put(qint32(std::max(0, request.size.width())))
        .put(qint32(std::max(0, request.size.height())))
        .put(qint32(request.page))
        .put(quint64(request.documentKey))
        .put(qint64(request.characterLimit))
        .put(quint16(type.size()))
        .append(type)
        .bytes();
}

// Asks for a part of the item. The bytes themselves come back at the start of the region,
// replacing what was there, and not in the reply.
QByteArray readRequestMessage(const ReadRequest& read) {
    return Writer(readRequestTag).put(qint64(read.offset)).put(qint64(read.length)).bytes();
}

// Offset and length are echoed so that readReadReply can match the reply to its question.
QByteArray readReplyMessage(const ReadReply& reply) {
    return Writer(readReplyTag)
        .put(qint64(reply.offset))
        .put(qint64(reply.length))
        .put(std::uint8_t(reply.failed ? 1 : 0))
        .bytes();
}

// Writes the payload to the start of `region`, which must have room for regionSize bytes, and
// returns the message describing it. Send the message only afterwards, as the other side reads the
// region once it arrives. A result too large to pass on becomes `nothing`.
QByteArray answerMessage(const Answer& answer, char* region) {
    const auto nothing = [] {
        return Writer(answerTag)
            .put(std::uint8_t(Answer::Outcome::nothing))
            .put(std::uint8_t(Answer::Payload::none))
            .bytes();
    };
    // The `nothing` lambda starts a writer of its own, because this one already holds the outcome
    // and perhaps the payload when a size check fails.
    Writer writer(answerTag);
    writer.put(std::uint8_t(answer.outcome));
    if (answer.outcome != Answer::Outcome::done)
        return writer.put(std::uint8_t(Answer::Payload::none)).bytes();
    writer.put(std::uint8_t(answer.payload));
    switch (answer.payload) {
    case Answer::Payload::text: {
        const QByteArray utf8 = answer.text.toUtf8();
        if (utf8.size() > regionSize)
            return nothing();
        std::memcpy(region, utf8.constData(), std::size_t(utf8.size()));
        return writer.put(qint64(utf8.size())).put(std::uint8_t(answer.cut ? 1 : 0)).bytes();
    }
    case Answer::Payload::picture: {
        const bool alpha = answer.picture.hasAlphaChannel();
        // Both formats use 4 bytes a pixel, which the row copy and the reader's length rely on.
        // The alpha byte sent below tells the reader which one to build.
        const QImage picture = answer.picture.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
        // Covers a null source picture and a failed conversion too, and must come before the copy,
        // which has no bounds of its own.
        if (picture.isNull() || !pictureFits(picture.size()))
            return nothing();
        const std::size_t line = std::size_t(picture.width()) * 4;
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(region + qint64(y) * qint64(line), picture.constScanLine(y), line);
        return writer.put(qint32(picture.width()))
            .put(qint32(picture.height()))
            .put(std::uint8_t(alpha ? 1 : 0))
            .bytes();
    }
    case Answer::Payload::pages: {
        if (answer.pageSizes.size() > maximumPageCount)
            return nothing();
        char* at = region;
        for (const QSizeF& size : answer.pageSizes) {
            // Width, then height: page i starts at byte i * 16, as readAnswer expects.
            for (const double side : {size.width(), size.height()}) {
                quint64 bits;
                std::memcpy(&bits, &side, sizeof bits);
                qToLittleEndian(bits, at);
                at += sizeof bits;
            }
        }
        return writer.put(qint32(answer.pageSizes.size())).bytes();
    }
    case Answer::Payload::report: {
        QStringList descriptors;
        for (const int fd : answer.report.descriptors)
            descriptors.append(QString::number(fd));
        // One name LC_ALL with descriptors 0 and 1 gives 6 + 1 + 3 = 10 bytes: the name, a line
        // feed, and two digits with a NUL between them.
        const QByteArray text =
            (answer.report.environment.join(QChar(0)) + u'\n' + descriptors.join(QChar(0))).toUtf8();
        if (text.size() > maximumReportLength)
            return nothing();
        std::memcpy(region, text.constData(), std::size_t(text.size()));
        return writer.put(qint32(answer.report.openError))
            .put(qint32(answer.report.socketError))
            .put(std::uint8_t(answer.report.dumpable ? 1 : 0))
            .put(qint64(text.size()))
            .bytes();
    }
    case Answer::Payload::none:
        break;
    }
    return nothing();
}

// Checks a request before any work starts. An empty message fails at the tag, since get() then
// returns zero.
std::optional<Request> readRequest(QByteArrayView message) {
    Reader reader(message);
    if (reader.get<char>() != requestTag)
        return std::nullopt;
    const auto work = reader.get<std::uint8_t>();
    Request request;
    request.sourceSize = reader.get<qint64>();
    request.windowLength = reader.get<qint64>();
    const qint32 width = reader.get<qint32>();
    const qint32 height = reader.get<qint32>();
    request.size = QSize(width, height);
    request.page = reader.get<qint32>();
    request.documentKey = reader.get<quint64>();
    request.characterLimit = reader.get<qint64>();
    const auto typeLength = reader.get<quint16>();
    const QByteArrayView type = reader.raw(typeLength);
    // Comes after all the reads, so a message cut short anywhere is refused here, before its
    // zeroed fields are looked at.
    if (!reader.complete() || !knownWork(work) || typeLength > maximumTypeIdentifierLength)
        return std::nullopt;
    request.work = Work(work);
    // The window is the part of the item already in the region, so it can exceed neither: a source
    // of 100 bytes allows a window of at most 100.
    if (request.sourceSize < 0 || request.sourceSize > maximumSourceSize || request.windowLength < 0 ||
        request.windowLength > std::min(request.sourceSize, regionSize))
        return std::nullopt;
    if (width < 0 || height < 0 || width > maximumPictureSide || height > maximumPictureSide)
        return std::nullopt;
    // These two kinds need a real picture size that fits the region; for other work 0 by 0 is
    // accepted.
    if ((request.work == Work::pdfPage || request.work == Work::previewImage) && !pictureFits(request.size))
        return std::nullopt;
    // Holds for every kind of work, even one that uses neither field. Pages count from 0.
    if (request.page < 0 || request.page >= maximumPageCount || request.characterLimit < 0 ||
        request.characterLimit > maximumTextCharacters)
        return std::nullopt;
    const std::optional<QString> typeIdentifier = TextDecoding::utf8(type.toByteArray());
    if (!typeIdentifier)
        return std::nullopt;
    request.typeIdentifier = *typeIdentifier;
    return request;
}

// Accepts only the reply to `asked`. The offset must match even for a failed read, but the length
// is compared only on success, so callers must look at `failed` before they use the region.
std::optional<ReadReply> readReadReply(QByteArrayView message, const ReadRequest& asked) {
    Reader reader(message);
    if (reader.get<char>() != readReplyTag)
        return std::nullopt;
    ReadReply reply;
    reply.offset = reader.get<qint64>();
    reply.length = reader.get<qint64>();
    const auto failed = reader.get<std::uint8_t>();
    if (!reader.complete() || failed > 1 || reply.offset != asked.offset)
        return std::nullopt;
    reply.failed = failed == 1;
    if (!reply.failed && reply.length != asked.length)
        return std::nullopt;
    return reply;
}

std::optional<HelperMessage> readHelperMessage(QByteArrayView message, QByteArrayView region,
                                               const Request& request) {
    Reader reader(message);
    const char tag = reader.get<char>();
    HelperMessage read;
    if (tag == readRequestTag) {
        ReadRequest range;
        range.offset = reader.get<qint64>();
        range.length = reader.get<qint64>();
        // With a source of 1000 bytes and offset 900, length 100 passes and 101 does not;
        // subtracting avoids an overflow in offset + length. A request without a source has size
        // 0, so every range is refused and ContentHelper::converse never reads from a null source.
        if (!reader.complete() || range.offset < 0 || range.length <= 0 || range.length > regionSize ||
            range.offset >= request.sourceSize || range.length > request.sourceSize - range.offset)
            return std::nullopt;
        read.read = range;
        return read;
    }
    if (tag != answerTag || !reader.ok())
        return std::nullopt;
    // Exactly one of `read` and `answer` is set on success; converse relies on that when it
    // dereferences `read` after finding no answer.
    read.answer = readAnswer(reader, region, request);
    if (!read.answer)
        return std::nullopt;
    return read;
}

// The length in front does not count its own 4 bytes: a message of 10 bytes becomes 14.
QByteArray framed(const QByteArray& message) {
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian(quint32(message.size()), out.data());
    return out + message;
}

// Takes one whole message off the front of `received`. A pipe may deliver part of a message or
// several at once, so callers append what they read and call again until it says `incomplete`.
Taken takeMessage(QByteArray& received, QByteArray& message) {
    if (received.size() < 4)
        return Taken::incomplete;
    const quint32 length = qFromLittleEndian<quint32>(received.constData());
    // Judged before the body has arrived, so a wrong length fails at once instead of waiting for
    // bytes that may never come. The buffer stays as it was, and the stream cannot be followed any
    // further.
    if (length == 0 || length > quint32(maximumMessageLength))
        return Taken::broken;
    if (received.size() < 4 + qsizetype(length))
        return Taken::incomplete;
    message = received.mid(4, qsizetype(length));
    // What follows stays for the next call: of 17 bytes holding a 14-byte frame, 3 remain.
    received.remove(0, 4 + qsizetype(length));
    return Taken::message;
}

} // namespace ContentProtocol
