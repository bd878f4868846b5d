#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Uniform type identifiers ("public.jpeg", "com.adobe.pdf", ...) as the stored records name a file's kind,
// with our own table of the identifiers we know, how they conform to one another, and the file extensions and
// MIME types (as QMimeDatabase names them) that map onto them. Identifiers compare without regard to case. An
// identifier missing from the table is unknown: it conforms to nothing, not even to itself.
//
// Every function is safe to call from any thread.
namespace TypeIdentifiers {

// The identifiers that callers test conformance against.
inline constexpr QStringView item = u"public.item";
inline constexpr QStringView content = u"public.content";
inline constexpr QStringView data = u"public.data";
inline constexpr QStringView folder = u"public.folder";
inline constexpr QStringView text = u"public.text";
inline constexpr QStringView plainText = u"public.plain-text";
inline constexpr QStringView sourceCode = u"public.source-code";
inline constexpr QStringView rtf = u"public.rtf";
inline constexpr QStringView html = u"public.html";
inline constexpr QStringView xml = u"public.xml";
inline constexpr QStringView pdf = u"com.adobe.pdf";
inline constexpr QStringView image = u"public.image";
inline constexpr QStringView jpeg = u"public.jpeg";
inline constexpr QStringView png = u"public.png";
inline constexpr QStringView heic = u"public.heic";
inline constexpr QStringView audiovisualContent = u"public.audiovisual-content";
inline constexpr QStringView movie = u"public.movie";
inline constexpr QStringView video = u"public.video";
inline constexpr QStringView audio = u"public.audio";
inline constexpr QStringView quickTimeMovie = u"com.apple.quicktime-movie";
inline constexpr QStringView mpeg4Movie = u"public.mpeg-4";
inline constexpr QStringView mp3 = u"public.mp3";
inline constexpr QStringView archive = u"public.archive";
inline constexpr QStringView zipArchive = u"public.zip-archive";
inline constexpr QStringView diskImage = u"public.disk-image";
inline constexpr QStringView executable = u"public.executable";

// One known type. Conformance is reflexive and transitive; `ancestors` holds the closure, itself included.
struct UniformType {
    QString identifier;
    QStringList parents;    // the types it conforms to directly
    QStringList extensions; // lower-case, preferred first
    QStringList mimeTypes;  // preferred first
    QStringList ancestors;

    bool conforms(QStringView to) const;
};

// The known type of an identifier, or nullptr. The pointer stays valid for the life of the process.
const UniformType* lookUp(QStringView identifier);

bool isKnown(QStringView identifier);
// Every known identifier, in the table's order.
QStringList knownIdentifiers();
// False when `identifier` is unknown.
bool conforms(QStringView identifier, QStringView to);

// The type a file extension (without the dot, any case) names, among the types conforming to public.data;
// empty when none does.
QString forExtension(QStringView extension);
// The type of a MIME type or one of its aliases; failing that, of its nearest ancestor that maps to a type
// (so every text/* type is at least plain text). application/octet-stream gives public.data. Empty when
// nothing maps.
QString forMimeType(QStringView mimeType);
// The type an import records for a file: the type of its content as QMimeDatabase determines it (name and,
// where the name does not decide, content), else the type its extension names, else public.data. A folder
// gives public.folder.
QString forPath(const QString& path);

// The preferred extension and MIME type of a known type; empty when it has none or is unknown.
QString preferredExtension(QStringView identifier);
QString preferredMimeType(QStringView identifier);
// A human-readable kind ("JPEG image"), from the shared MIME database; empty for an unknown type or one
// without a MIME type.
QString localizedDescription(QStringView identifier);

} // namespace TypeIdentifiers
