// The application's reader of what its content helper sends (a read request or an answer, with the shared
// region beside it): a helper's bytes are untrusted, and whatever is read must fit the request it answers.
// Input: the request's kind of work (first byte), the message's length (two bytes, little-endian), the
// message, then the region's bytes.
#include "ContentProtocol.h"
#include "FuzzSupport.h"

#include <QtEndian>

#include <cstdint>

using namespace ContentProtocol;
using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    Request request;
    request.work = Work(1 + data[0] % 8);
    request.sourceSize = 1 << 20;
    request.size = request.work == Work::pdfPage ? QSize(120, 90) : QSize(300, 200);
    const auto length = std::min<std::size_t>(qFromLittleEndian<quint16>(data + 1), size - 3);
    const QByteArrayView message(reinterpret_cast<const char*>(data + 3), qsizetype(length));
    const QByteArrayView region(reinterpret_cast<const char*>(data + 3 + length),
                                qsizetype(size - 3 - length));
    const std::optional<HelperMessage> read = readHelperMessage(message, region, request);
    if (!read)
        return 0;
    require(read->read.has_value() != read->answer.has_value(), "a message read as both or neither");
    if (read->read) {
        require(read->read->offset >= 0 && read->read->length > 0 && read->read->length <= regionSize &&
                    read->read->offset + read->read->length <= request.sourceSize,
                "a read request outside the item");
        return 0;
    }
    const Answer& answer = *read->answer;
    if (answer.payload == Answer::Payload::picture) {
        const QSize box = request.work == Work::thumbnail ? QSize(512, 512) : request.size;
        require(!answer.picture.isNull() && answer.picture.width() <= box.width() &&
                    answer.picture.height() <= box.height(),
                "a picture larger than its box");
        require(request.work != Work::pdfPage || answer.picture.size() == request.size,
                "a page at another size than asked");
    }
    require(answer.pageSizes.size() <= maximumPageCount, "more pages than the limit");
    for (const QSizeF& page : answer.pageSizes)
        require(page.width() > 0 && page.height() > 0, "a page without a size");
    return 0;
}
