#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the application and its content helper (dovevar-content, the sandboxed process that parses every
// file from outside) say to each other. Two pipes carry short messages, each a 32-bit little-endian length
// and that many bytes; bulky data (an item's bytes, a picture, a text) travels through one shared memory
// region that both map. Each side reads the other's messages and region as untrusted bytes: every reader
// here checks every field and copies out of the region before it looks at the copy.
//
// A conversation: the application writes a request, with the first bytes of the item in the region; the
// helper asks for other ranges of the item as its parser needs them (a read request, answered by a read
// reply with the range in the region), and ends with one answer.
namespace ContentProtocol {

// Bytes of the shared region: as much as the largest item the detail view shows from memory, so that such an
// item goes over whole.
constexpr qint64 regionSize = 67'108'864;
// The longest message on a pipe; anything longer is a broken peer.
constexpr qsizetype maximumMessageLength = 4096;
// The longest side of a picture that the helper sends (a preview, a rendered page); its pixels fit the
// region.
constexpr int maximumPictureSide = 4096;
// Pages of a PDF whose layout an answer carries.
constexpr int maximumPageCount = 100'000;
// The helper's CPU time over its whole life (RLIMIT_CPU); the application replaces a helper well before it
// reaches it.
constexpr int helperCpuSeconds = 1800;
// Characters of a text answer (extracted or recognised text, a rich-text preview); UTF-8 fits the region.
constexpr qint64 maximumTextCharacters = 16 * 1024 * 1024;

enum class Work : std::uint8_t {
    extractText = 1,   // the text of a document, for content search
    recognizeText = 2, // the text shown in an image, for content search
    thumbnail = 3,     // an image's or a video's picture, at most 512 pixels on its longest side
    previewImage = 4,  // an image fitted into a box, for the detail view
    pdfLayout = 5,     // a PDF's page sizes
    pdfPage = 6,       // one PDF page rendered at a pixel size
    richText = 7,      // the plain text of an RTF or HTML document, for the detail view
    sandboxReport = 8, // what the helper's sandbox refuses, and its environment
};

struct Request {
    Work work = Work::extractText;
    QString typeIdentifier;
    // The item's size, and how many of its first bytes are already in the region.
    qint64 sourceSize = 0;
    qint64 windowLength = 0;
    // The box of a thumbnail or a preview, the pixels of a page.
    QSize size;
    int page = 0;
    // The PDF meant by a layout or page request: the helper keeps its last document under this key, and a
    // request with no bytes (sourceSize 0) asks for that one.
    quint64 documentKey = 0;
    // Characters of a rich-text preview.
    qint64 characterLimit = 0;
};

// A range of the item that the helper needs next.
struct ReadRequest {
    qint64 offset = 0;
    qint64 length = 0;
};

// The application's reply to a read request: the range is in the region from its start, or could not be had.
struct ReadReply {
    qint64 offset = 0;
    qint64 length = 0;
    bool failed = false;
};

struct SandboxReport {
    int openError = 0;   // errno of opening a file
    int socketError = 0; // errno of making a socket
    bool dumpable = true;
    QStringList environment; // the variables' names
    QList<int> descriptors;  // the open ones
};

struct Answer {
    enum class Outcome : std::uint8_t {
        done = 1,        // the payload holds the result
        nothing = 2,     // no result: not a readable file of that kind, or no text in it
        needsSource = 3, // a page of a PDF the helper no longer keeps: send its bytes again
    };
    enum class Payload : std::uint8_t { none = 0, text = 1, picture = 2, pages = 3, report = 4 };
    Outcome outcome = Outcome::nothing;
    Payload payload = Payload::none;
    QString text;
    bool cut = false; // the text stops at the request's limit
    QImage picture;   // ARGB32 (premultiplied) or RGB32
    QList<QSizeF> pageSizes;
    SandboxReport report;
};

// ---- Writing (each returns the message body; the region part is written into `region`) ----
QByteArray requestMessage(const Request& request);
QByteArray readRequestMessage(const ReadRequest& read);
QByteArray readReplyMessage(const ReadReply& reply);
// Puts the answer's payload at the start of `region` (regionSize bytes). An answer whose payload does not
// fit is sent as `nothing`.
QByteArray answerMessage(const Answer& answer, char* region);

// ---- Reading, on the helper's side ----
// A request, or nothing when the message is not one that the helper can take.
std::optional<Request> readRequest(QByteArrayView message);
// A reply to `asked`: only that range, in full, or a failure.
std::optional<ReadReply> readReadReply(QByteArrayView message, const ReadRequest& asked);

// ---- Reading, on the application's side ----
// What the helper sent in the middle of `request`: a read request within the item, or its answer.
struct HelperMessage {
    std::optional<ReadRequest> read;
    std::optional<Answer> answer;
};
// Nothing when the message is broken or does not fit the request: the helper is then not to be trusted with
// anything more. The answer's payload is copied out of `region` before it is looked at.
std::optional<HelperMessage> readHelperMessage(QByteArrayView message, QByteArrayView region,
                                               const Request& request);

// The framing of the pipes: each message goes as its 32-bit little-endian length and its bytes.
QByteArray framed(const QByteArray& message);
enum class Taken { message, incomplete, broken };
// Takes the first whole message off the front of what was received into `message`; broken for a length of
// 0 or over maximumMessageLength, after which the stream cannot be trusted.
Taken takeMessage(QByteArray& received, QByteArray& message);

} // namespace ContentProtocol
