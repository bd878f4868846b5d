// The content helper's readers of what the application sends it (a request, a reply to its read request):
// arbitrary bytes must be refused or read into values inside the protocol's limits, and a request read
// back must write the same message again. The first byte picks the reader; the rest is the message.
#include "ContentProtocol.h"
#include "FuzzSupport.h"

#include <cstdint>

using namespace ContentProtocol;
using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QByteArrayView message(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const std::optional<Request> request = readRequest(message);
        if (!request)
            return 0;
        require(request->sourceSize >= 0 && request->windowLength >= 0 &&
                    request->windowLength <= std::min(request->sourceSize, regionSize),
                "a request's window lies outside its item or the region");
        require(request->size.width() >= 0 && request->size.height() >= 0 &&
                    request->size.width() <= maximumPictureSide &&
                    request->size.height() <= maximumPictureSide,
                "a request's box is outside the picture limits");
        require(request->page >= 0 && request->page < maximumPageCount && request->characterLimit >= 0 &&
                    request->characterLimit <= maximumTextCharacters,
                "a request's page or text limit is out of range");
        require(readRequest(requestMessage(*request)).has_value(), "a request read does not read back");
        require(requestMessage(*request) == message, "a request read back writes another message");
        return 0;
    }
    const ReadRequest asked{4096, 1 << 20};
    if (const std::optional<ReadReply> reply = readReadReply(message, asked))
        require(reply->offset == asked.offset && (reply->failed || reply->length == asked.length),
                "a reply that is not for the range asked");
    return 0;
}
