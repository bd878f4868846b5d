#include "HelperChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Ranges asked of the application are at least this long, so that a parser reading a few bytes at a time
// costs few round trips; a parser that reads on where the last range ended gets twice as much each time.
constexpr qint64 smallestFetch = qint64(1) << 20;
constexpr auto requestSpin = std::chrono::microseconds(200);

} // namespace

HelperChannel::HelperChannel(int input, int output, char* region)
    : input_(input), output_(output), region_(region) {
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
}

std::optional<QByteArray> HelperChannel::receive() {
    for (;;) {
        QByteArray body;
        switch (ContentProtocol::takeMessage(received_, body)) {
        case ContentProtocol::Taken::message:
            return body;
        case ContentProtocol::Taken::broken:
            return std::nullopt;
        case ContentProtocol::Taken::incomplete:
            break;
        }
        char piece[4096];
        const ssize_t n = ::read(input_, piece, sizeof piece);
        if (n > 0) {
            received_.append(piece, n);
            lastMessage_ = std::chrono::steady_clock::now();
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return std::nullopt;
        // The application's next request mostly follows soon after the last answer: looking again for a
        // moment spares the sleep and the wake-up. A helper left idle sleeps until the next one.
        if (errno == EAGAIN && std::chrono::steady_clock::now() - lastMessage_ > requestSpin) {
            pollfd wait{input_, POLLIN, 0};
            (void)::poll(&wait, 1, -1);
        }
    }
}

bool HelperChannel::send(const QByteArray& body) {
    const QByteArray message = ContentProtocol::framed(body);
    const char* data = message.constData();
    qsizetype left = message.size();
    while (left > 0) {
        const ssize_t n = ::write(output_, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

RemoteSource::RemoteSource(HelperChannel& channel, qint64 size, qint64 windowLength)
    : channel_(channel), size_(size), windowLength_(windowLength), fetchLength_(smallestFetch) {
    // Parsers read straight from the region: a buffer of the device's own would copy every byte once more.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool RemoteSource::fetch(qint64 offset, qint64 wanted) {
    fetchLength_ = offset == windowOffset_ + windowLength_
                       ? std::min(2 * fetchLength_, ContentProtocol::regionSize)
                       : smallestFetch;
    const ContentProtocol::ReadRequest asked{
        offset, std::min({size_ - offset, ContentProtocol::regionSize, std::max(fetchLength_, wanted)})};
    std::optional<ContentProtocol::ReadReply> reply;
    if (channel_.send(ContentProtocol::readRequestMessage(asked))) {
        if (const std::optional<QByteArray> message = channel_.receive())
            reply = ContentProtocol::readReadReply(*message, asked);
    }
    if (!reply) {
        broken_ = true;
        windowLength_ = 0;
        return false;
    }
    if (reply->failed) {
        windowLength_ = 0;
        return false;
    }
    windowOffset_ = reply->offset;
    windowLength_ = reply->length;
    return true;
}

qint64 RemoteSource::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    while (done < maxSize && !broken_) {
        const qint64 position = pos() + done;
        if (position >= size_)
            break;
        if (position < windowOffset_ || position >= windowOffset_ + windowLength_) {
            if (!fetch(position, maxSize - done))
                return done > 0 ? done : -1;
        }
        const qint64 n = std::min(maxSize - done, windowOffset_ + windowLength_ - position);
        std::memcpy(data + done, channel_.region() + (position - windowOffset_), std::size_t(n));
        done += n;
    }
    return broken_ && done == 0 ? -1 : done;
}
