#pragma once

// Movies that the suites encode for themselves with FFmpeg (a test that includes this links FFmpeg).

#include <QFile>
#include <QImage>
#include <QList>
#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

// Writes a QuickTime movie of MPEG-4 video at `fps`, one frame per picture. `clockwise` is the rotation a
// player applies to show it upright, stored as the track's display matrix.
inline void writeMovie(const QString& path, const QList<QImage>& pictures, int fps, int clockwise = 0) {
    const QSize size = pictures.first().size();
    AVFormatContext* output = nullptr;
    QVERIFY(avformat_alloc_output_context2(&output, nullptr, "mov", QFile::encodeName(path).constData()) >=
            0);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    QVERIFY(codec);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, fps};
    encoder->framerate = AVRational{fps, 1};
    encoder->gop_size = 12; // one key frame: reaching 0.5 s means decoding forward from the start
    encoder->bit_rate = 2'000'000;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    QVERIFY(avcodec_open2(encoder, codec, nullptr) >= 0);
    QVERIFY(avcodec_parameters_from_context(stream->codecpar, encoder) >= 0);
    stream->time_base = encoder->time_base;
    if (clockwise != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        QVERIFY(matrix);
        // The matrix's own angle counts anticlockwise; a player turns the picture back by it.
        av_display_rotation_set(matrix, clockwise);
        QCOMPARE(av_display_rotation_get(matrix), -double(clockwise));
    }
    QVERIFY(avio_open(&output->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) >= 0);
    QVERIFY(avformat_write_header(output, nullptr) >= 0);

    SwsContext* converter =
        sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(), size.height(),
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    QVERIFY(av_frame_get_buffer(frame, 0) >= 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            if (packet->duration == 0)
                packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QImage picture = pictures.at(i).convertToFormat(QImage::Format_RGB32);
        const uint8_t* planes[1] = {picture.constBits()};
        const int strides[1] = {static_cast<int>(picture.bytesPerLine())};
        QVERIFY(av_frame_make_writable(frame) >= 0);
        sws_scale(converter, planes, strides, 0, size.height(), frame->data, frame->linesize);
        frame->pts = i;
        QVERIFY(avcodec_send_frame(encoder, frame) >= 0);
        drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    QVERIFY(av_write_trailer(output) >= 0);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(converter);
    avcodec_free_context(&encoder);
    avio_closep(&output->pb);
    avformat_free_context(output);
}
