#pragma once

#include <QImage>

class QIODevice;

// One still picture out of a video file, decoded with FFmpeg. Only common movie containers are opened, and
// only the file's own bytes are read, through our own I/O callbacks: a container that refers to other files
// or to the network is refused.
namespace VideoFrameDecoder {

// Decoding stops after this many packets of the video stream, so that a damaged file cannot keep a
// thumbnail worker busy.
constexpr int maximumPackets = 3000;
// Frames larger than this are not decoded at all.
constexpr qint64 maximumPixels = qint64(1) << 26;

// The frame shown at `seconds` from the start of the video: the last frame that starts at or before that
// time. At 0 that is the first frame; past the end of the video there is none (a null image). The picture
// is upright (the stream's rotation applied), has the stream's display aspect ratio and fits within a
// square of `maximumSide` pixels; it is never enlarged.
// `source` is an open device on the file's bytes that can seek; it is read from its start.
QImage frame(QIODevice& source, double seconds, int maximumSide);

} // namespace VideoFrameDecoder
