/*
 * Takes one picture from a video held in a QIODevice, using FFmpeg for reading, decoding and
 * scaling. The container reads through callbacks on the device; frame() picks a video stream,
 * seeks to a key frame near the wanted time and feeds packets to the decoder. FrameSearch keeps
 * the latest frame that is not past that time, and toImage scales it, corrects its pixel shape and
 * turns it upright. Failures end in a null image. The device must outlive the container, and the
 * container must outlive the stream pointers taken from it.
 */
#include "VideoFrameDecoder.h"

#include <QIODevice>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace VideoFrameDecoder {

namespace {

// The containers that a camera, a phone or a screen recorder writes. Playlists, concatenation lists and
// image sequences are left out: they name other files to open.
constexpr const char* allowedDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,flv,asf,ogg,dv";

// FFmpeg's free functions for codec contexts, packets and frames take the address of a pointer and
// null it; here that is only the deleter's own copy.
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

// The container reads the source through these, so no file is ever opened by name.
int readSource(void* opaque, std::uint8_t* buffer, int size) {
    auto* source = static_cast<QIODevice*>(opaque);
    const qint64 n = source->read(reinterpret_cast<char*>(buffer), size);
    if (n < 0)
        return AVERROR(EIO);
    // FFmpeg expects the end of the data as AVERROR_EOF, not as a zero count.
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t seekSource(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<QIODevice*>(opaque);
    // A size query moves nothing, so it is answered before the offset is looked at.
    if (whence & AVSEEK_SIZE)
        return source->size();
    qint64 position = offset;
    // AVSEEK_FORCE is only a hint that may be combined with the origin; left in, it would match no
    // case.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        position += source->pos();
        break;
    case SEEK_END:
        position += source->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (position < 0 || !source->seek(position))
        return AVERROR(EIO);
    return position;
}

constexpr int ioBufferSize = 64 * 1024;

// The container on its I/O context; the context goes after the container, which does not own it.
struct Container {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container() {
        // Closing comes first because the container still refers to the I/O context. The buffer is
        // freed through io->buffer, since libavformat may have replaced the one allocated at the
        // start.
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

std::unique_ptr<Container> openContainer(QIODevice& source) {
    if (!source.seek(0))
        return {};
    auto container = std::make_unique<Container>();
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer)
        return {};
    // Until this succeeds the buffer belongs to this function; afterwards Container's destructor
    // frees it. The null argument is the write callback, as the source is only read.
    container->io = avio_alloc_context(buffer, ioBufferSize, 0, &source, &readSource, nullptr, &seekSource);
    if (!container->io) {
        av_free(buffer);
        return {};
    }
    container->format = avformat_alloc_context();
    if (!container->format)
        return {};
    container->format->pb = container->io;
    // Tells libavformat that the I/O context is the caller's, so closing the container leaves it
    // for Container to free.
    container->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
    // A container may name further resources to open; no protocol is allowed for them.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // On failure this also nulls container->format, which makes the destructor's close call a
    // no-op. Options it did not consume stay in the dictionary, so that is freed on either
    // outcome.
    const int result = avformat_open_input(&container->format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return {}; // avformat_open_input freed the format context
    // Reads some packets to fill in what a header may lack, such as the frame rate and codec
    // parameters used later.
    if (avformat_find_stream_info(container->format, nullptr) < 0)
        return {};
    return container;
}

// The first real video stream; cover art attached to a file is a video stream of one picture and is skipped.
int videoStreamIndex(const AVFormatContext* container) {
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        const AVStream* stream = container->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

CodecPtr openDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return {};
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return {};
    // One thread keeps the decoder from starting workers of its own. This and the pixel limit must
    // be set before avcodec_open2.
    decoder->thread_count = 1;
    decoder->max_pixels = maximumPixels;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    return decoder;
}

// Clockwise degrees, one of 0, 90, 180 and 270, that turn the stored picture upright.
int rotationOf(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    // Rounds to the nearest quarter turn and wraps negatives: 90 degrees counter-clockwise gives
    // -1, then 3, so 270 clockwise.
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

QImage toImage(const AVFrame* frame, const AVStream* stream, int maximumSide) {
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    // The shape of a pixel, from the frame if it states one, else from the stream. With neither,
    // pixels count as square.
    AVRational aspect = frame->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream->sample_aspect_ratio;
    double displayWidth = frame->width;
    const double displayHeight = frame->height;
    if (aspect.num > 0 && aspect.den > 0)
        displayWidth = displayWidth * aspect.num / aspect.den;

    // Never enlarges. A 720 x 576 frame with 16:15 pixels displays as 768 x 576; for a side of 512
    // the scale is 2/3, giving 512 x 384.
    const double scale = std::min(1.0, maximumSide / std::max(displayWidth, displayHeight));
    const int width = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(displayHeight * scale)));

    ScalerPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                    width, height, AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // RGB32 is one packed plane, and both libraries store it as native-endian 32-bit words, so the
    // scaler writes straight into the image.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != height)
        return {};

    // Turning after scaling handles fewer pixels, and a quarter turn only swaps the sides, so the
    // longer one still fits.
    const int rotation = rotationOf(stream);
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

// Chooses among frames offered one by one, holding its own reference to the best so far, so the
// caller can reuse its frame.
class FrameSearch {
public:
    FrameSearch(const AVStream* stream, double seconds) : stream_(stream), seconds_(seconds) {
        // Streams need not start at zero. With a 1/90000 time base and a start of 126000, a
        // timestamp of 171000 means 0.5 seconds.
        start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const AVRational guessed =
            stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (guessed.num > 0 && guessed.den > 0)
            frameInterval_ = av_q2d(av_inv_q(guessed));
    }

    // Takes a decoded frame in display order; true once a frame past the wanted time has shown up.
    bool offer(AVFrame* frame) {
        std::int64_t timestamp = frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE)
            timestamp = frame->pts;
        const bool timed = timestamp != AV_NOPTS_VALUE;
        const double time = timed ? (timestamp - start_) * av_q2d(stream_->time_base) : 0.0;
        // The first frame is kept even when it is already late, so a stream that starts after the
        // wanted time still gives a picture. A frame without a timestamp cannot end the search.
        if (best_ && timed && time > seconds_)
            return true;
        if (!best_)
            best_.reset(av_frame_alloc());
        else
            av_frame_unref(best_.get());
        if (!best_ || av_frame_ref(best_.get(), frame) < 0) {
            // Out of memory: ends the search with no frame, so result() gives null.
            best_.reset();
            return true;
        }
        bestTime_ = time;
        bestDuration_ =
            frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(stream_->time_base) : frameInterval_;
        return false;
    }

    // The chosen frame. When the file ended before a later frame came, the last frame counts only when it
    // was still showing at the wanted time.
    const AVFrame* result(bool reachedLaterFrame) const {
        if (!best_)
            return nullptr;
        // For 0.5 seconds, a last frame at 0.48 lasting 0.033 counts; one at 0.40 does not, and
        // ThumbnailFactory::videoPicture then asks again at its second time. At time zero even a
        // frame of unknown duration counts.
        if (reachedLaterFrame || seconds_ <= 0.0 || bestTime_ + bestDuration_ > seconds_)
            return best_.get();
        return nullptr;
    }

private:
    const AVStream* stream_;
    double seconds_;
    std::int64_t start_ = 0;
    double frameInterval_ = 0.0;
    FramePtr best_;
    double bestTime_ = 0.0;
    double bestDuration_ = 0.0;
};

} // namespace

QImage frame(QIODevice& source, double seconds, int maximumSide) {
    if (maximumSide <= 0)
        return {};
    const std::unique_ptr<Container> opened = openContainer(source);
    if (!opened)
        return {};
    AVFormatContext* container = opened->format;
    const int index = videoStreamIndex(container);
    if (index < 0)
        return {};
    const AVStream* stream = container->streams[index];
    CodecPtr decoder = openDecoder(stream);
    if (!decoder)
        return {};

    // Half a second at a 1/90000 time base is 45000 ticks past the start. Seeking backward lands
    // on a key frame at or before the target, from which later frames can be decoded.
    if (seconds > 0.0) {
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const std::int64_t target = start + av_rescale_q(std::llround(seconds * AV_TIME_BASE),
                                                         AVRational{1, AV_TIME_BASE}, stream->time_base);
        // A file that cannot seek is decoded from its start.
        av_seek_frame(container, index, target, AVSEEK_FLAG_BACKWARD);
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    if (!packet || !decoded)
        return {};
    FrameSearch search(stream, seconds);
    bool found = false;
    bool draining = false;
    int packets = 0;
    while (!found) {
        if (!draining) {
            const int read = av_read_frame(container, packet.get());
            // The limit counts this stream's packets only. A null packet starts draining, so
            // frames the decoder held back for reordering still come out.
            if (read < 0 || packets >= maximumPackets) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                const bool ours = packet->stream_index == index;
                if (ours) {
                    ++packets;
                    // The result is not checked: a packet the decoder rejects is passed over and
                    // the next one is tried.
                    avcodec_send_packet(decoder.get(), packet.get());
                }
                av_packet_unref(packet.get());
                if (!ours)
                    continue;
            }
        }
        int received = 0;
        // One packet may yield no frame or several, so the decoder is emptied before the next
        // packet is sent.
        while (!found && (received = avcodec_receive_frame(decoder.get(), decoded.get())) == 0) {
            found = search.offer(decoded.get());
            av_frame_unref(decoded.get());
        }
        // While draining, a failed receive means no more frames will come.
        if (draining && !found && received != 0)
            break;
    }

    // The frame still belongs to search, so it is converted before search goes out of scope.
    const AVFrame* chosen = search.result(found);
    return chosen ? toImage(chosen, stream, maximumSide) : QImage();
}

} // namespace VideoFrameDecoder
