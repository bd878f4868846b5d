/*
 * Maps file name extensions, MIME types and paths to uniform type identifiers, and answers which
 * type conforms to which. A built-in table, built on first use and constant afterwards, is asked
 * first; Qt's MIME database covers what it does not list, and its answers are translated back into
 * the table's identifiers. The identifiers returned are therefore ones the table or the
 * namespace's constants name, not ones made up from a MIME type. An unknown input gives null,
 * false or an empty string, except that a path falls back to `data`.
 */
#include "TypeIdentifiers.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <deque>

namespace TypeIdentifiers {

namespace {

// identifier, direct parents, extensions, MIME types; lists are separated by spaces, preferred entries first.
// Where two rows claim one extension or MIME type, the earlier row keeps it.
struct Row {
    // Must be lower case, because lookups convert the query to lower case and then need an exact
    // match.
    const char16_t* identifier;
    // Direct parents only; the table works out the rest. Each must be the identifier of some row,
    // since the ancestor walk uses the row it finds without testing for null. Rows may stand in
    // any order relative to their parents.
    const char16_t* parents;
    // Lower case and without the dot. The first one is what preferredExtension returns, so `jpg`
    // stands before `jpeg`.
    const char16_t* extensions;
    // Lower case too. The first is what preferredMimeType returns and what localizedDescription
    // looks up; the others are further names that lead to the same type.
    const char16_t* mimeTypes;
};

// Abstract types such as public.image have no extensions or MIME types and are reached only as
// parents or as a broad fallback. Two rows use a MIME type to catch a general case:
// application/octet-stream leads to public.data and inode/directory to public.folder.
constexpr Row rows[] = {
    // The abstract roots.
    {u"public.item", u"", u"", u""},
    {u"public.content", u"", u"", u""},
    {u"public.data", u"public.item", u"", u"application/octet-stream"},
    {u"public.directory", u"public.item", u"", u""},
    {u"public.folder", u"public.directory", u"", u"inode/directory"},
    {u"public.executable", u"public.item", u"", u""},
    {u"public.composite-content", u"public.content", u"", u""},
    {u"public.archive", u"public.data", u"", u""},
    {u"public.disk-image", u"public.archive", u"", u""},

    // Text.
    {u"public.text", u"public.data public.content", u"", u""},
    {u"public.plain-text", u"public.text", u"txt text", u"text/plain"},
    {u"public.utf8-plain-text", u"public.plain-text", u"", u""},
    {u"public.utf16-plain-text", u"public.plain-text", u"", u""},
    {u"public.delimited-values-text", u"public.text", u"", u""},
    {u"public.comma-separated-values-text", u"public.delimited-values-text", u"csv", u"text/csv"},
    {u"public.tab-separated-values-text", u"public.delimited-values-text", u"tsv tab",
     u"text/tab-separated-values"},
    {u"public.rtf", u"public.text", u"rtf", u"text/rtf application/rtf"},
    {u"public.html", u"public.text", u"html htm shtml", u"text/html"},
    {u"public.xml", u"public.text", u"xml", u"application/xml text/xml"},
    {u"public.xhtml", u"public.html public.xml", u"xhtml xht", u"application/xhtml+xml"},
    {u"public.json", u"public.text", u"json", u"application/json"},
    {u"public.yaml", u"public.text", u"yaml yml", u"application/yaml application/x-yaml"},
    {u"public.css", u"public.text", u"css", u"text/css"},
    {u"public.vcard", u"public.text", u"vcf vcard", u"text/vcard text/x-vcard"},
    {u"net.daringfireball.markdown", u"public.plain-text", u"md markdown mdown",
     u"text/markdown text/x-markdown"},
    {u"public.log", u"public.plain-text", u"log", u"text/x-log"},

    // Source code.
    {u"public.source-code", u"public.plain-text", u"", u""},
    {u"public.script", u"public.source-code", u"", u""},
    {u"public.shell-script", u"public.script", u"sh", u"application/x-shellscript text/x-shellscript"},
    {u"public.bash-script", u"public.shell-script", u"bash", u""},
    {u"public.zsh-script", u"public.shell-script", u"zsh", u"application/x-zsh"},
    {u"public.python-script", u"public.script", u"py", u"text/x-python3 text/x-python application/x-python"},
    {u"public.ruby-script", u"public.script", u"rb", u"application/x-ruby text/x-ruby"},
    {u"public.perl-script", u"public.script", u"pl pm", u"application/x-perl text/x-perl"},
    {u"public.php-script", u"public.script", u"php", u"application/x-php"},
    {u"com.netscape.javascript-source", u"public.script", u"js mjs",
     u"text/javascript application/javascript application/x-javascript"},
    {u"public.c-source", u"public.source-code", u"c", u"text/x-csrc"},
    {u"public.c-header", u"public.source-code", u"h", u"text/x-chdr"},
    {u"public.c-plus-plus-source", u"public.source-code", u"cpp cc cxx c++ cp", u"text/x-c++src"},
    {u"public.c-plus-plus-header", u"public.source-code", u"hpp hh hxx h++", u"text/x-c++hdr"},
    {u"public.objective-c-source", u"public.source-code", u"m", u"text/x-objcsrc"},
    {u"public.objective-c-plus-plus-source", u"public.source-code", u"mm", u"text/x-objc++src"},
    {u"public.swift-source", u"public.source-code", u"swift", u"text/x-swift"},
    {u"com.sun.java-source", u"public.source-code", u"java", u"text/x-java"},
    {u"public.assembly-source", u"public.source-code", u"s asm", u"text/x-asm"},

    // Documents.
    {u"com.adobe.pdf", u"public.data public.composite-content", u"pdf", u"application/pdf application/x-pdf"},
    {u"com.microsoft.word.doc", u"public.data public.composite-content", u"doc", u"application/msword"},
    {u"org.openxmlformats.wordprocessingml.document", u"public.data public.composite-content", u"docx",
     u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"com.microsoft.excel.xls", u"public.data public.composite-content", u"xls",
     u"application/vnd.ms-excel"},
    {u"org.openxmlformats.spreadsheetml.sheet", u"public.data public.composite-content", u"xlsx",
     u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"com.microsoft.powerpoint.ppt", u"public.data public.composite-content", u"ppt",
     u"application/vnd.ms-powerpoint"},
    {u"org.openxmlformats.presentationml.presentation", u"public.data public.composite-content", u"pptx",
     u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"org.oasis-open.opendocument.text", u"public.data public.composite-content", u"odt",
     u"application/vnd.oasis.opendocument.text"},
    {u"org.oasis-open.opendocument.spreadsheet", u"public.data public.composite-content", u"ods",
     u"application/vnd.oasis.opendocument.spreadsheet"},
    {u"org.oasis-open.opendocument.presentation", u"public.data public.composite-content", u"odp",
     u"application/vnd.oasis.opendocument.presentation"},
    {u"org.idpf.epub-container", u"public.data public.composite-content", u"epub", u"application/epub+zip"},

    // Images.
    {u"public.image", u"public.data public.content", u"", u""},
    {u"public.jpeg", u"public.image", u"jpg jpeg jpe jfif", u"image/jpeg image/pjpeg"},
    {u"public.png", u"public.image", u"png", u"image/png"},
    {u"com.compuserve.gif", u"public.image", u"gif", u"image/gif"},
    {u"public.tiff", u"public.image", u"tiff tif", u"image/tiff"},
    {u"com.microsoft.bmp", u"public.image", u"bmp dib", u"image/bmp image/x-bmp image/x-ms-bmp"},
    {u"com.microsoft.ico", u"public.image", u"ico", u"image/vnd.microsoft.icon image/x-icon"},
    {u"com.apple.icns", u"public.image", u"icns", u"image/x-icns"},
    {u"org.webmproject.webp", u"public.image", u"webp", u"image/webp"},
    {u"public.heif-standard", u"public.image", u"", u""},
    {u"public.heic", u"public.heif-standard", u"heic", u"image/heic"},
    {u"public.heif", u"public.heif-standard", u"heif hif", u"image/heif"},
    {u"public.avif", u"public.image", u"avif", u"image/avif"},
    {u"public.svg-image", u"public.image", u"svg", u"image/svg+xml"},
    {u"com.truevision.tga-image", u"public.image", u"tga", u"image/x-tga image/x-targa"},
    {u"public.jpeg-2000", u"public.image", u"jp2 j2k jpf jpx", u"image/jp2 image/jpx"},
    {u"com.adobe.photoshop-image", u"public.image", u"psd", u"image/vnd.adobe.photoshop image/x-psd"},
    {u"public.camera-raw-image", u"public.image", u"", u"image/x-dcraw"},
    {u"com.adobe.raw-image", u"public.camera-raw-image", u"dng", u"image/x-adobe-dng"},
    {u"com.canon.cr2-raw-image", u"public.camera-raw-image", u"cr2", u"image/x-canon-cr2"},
    {u"com.nikon.raw-image", u"public.camera-raw-image", u"nef", u"image/x-nikon-nef"},
    {u"com.sony.arw-raw-image", u"public.camera-raw-image", u"arw", u"image/x-sony-arw"},

    // Movies and sound.
    {u"public.audiovisual-content", u"public.data public.content", u"", u""},
    {u"public.movie", u"public.audiovisual-content", u"", u""},
    {u"public.video", u"public.movie", u"", u""},
    {u"public.audio", u"public.audiovisual-content", u"", u""},
    {u"com.apple.quicktime-movie", u"public.movie", u"mov qt", u"video/quicktime"},
    {u"public.mpeg-4", u"public.movie", u"mp4 mp4v mpeg4", u"video/mp4"},
    {u"com.apple.m4v-video", u"public.movie", u"m4v", u"video/x-m4v"},
    {u"public.mpeg", u"public.movie", u"mpg mpeg mpe", u"video/mpeg"},
    {u"public.mpeg-2-video", u"public.video", u"m2v", u""},
    {u"public.mpeg-2-transport-stream", u"public.movie", u"ts m2ts mts", u"video/mp2t"},
    {u"public.avi", u"public.movie", u"avi", u"video/x-msvideo video/avi video/msvideo"},
    {u"public.3gpp", u"public.movie", u"3gp 3gpp", u"video/3gpp"},
    {u"public.3gpp2", u"public.movie", u"3g2 3gp2", u"video/3gpp2"},
    {u"public.dv-movie", u"public.video", u"dv dif", u"video/dv"},
    {u"org.matroska.mkv", u"public.movie", u"mkv", u"video/x-matroska"},
    {u"org.webmproject.webm", u"public.movie", u"webm", u"video/webm"},
    {u"com.microsoft.windows-media-wmv", u"public.movie", u"wmv", u"video/x-ms-wmv"},
    {u"com.adobe.flash.video", u"public.movie", u"flv", u"video/x-flv"},
    {u"public.mp3", u"public.audio", u"mp3", u"audio/mpeg audio/mp3 audio/x-mp3"},
    // Audio only: unlike the movie type of the same container, an .m4a file never holds pictures.
    {u"public.mpeg-4-audio", u"public.audio", u"m4a m4b", u"audio/mp4 audio/x-m4a"},
    {u"com.microsoft.waveform-audio", u"public.audio", u"wav wave", u"audio/wav audio/x-wav audio/vnd.wave"},
    {u"public.aiff-audio", u"public.audio", u"aiff aif", u"audio/aiff audio/x-aiff"},
    {u"public.aifc-audio", u"public.audio", u"aifc", u"audio/x-aifc"},
    {u"org.xiph.flac", u"public.audio", u"flac", u"audio/flac audio/x-flac"},
    {u"org.xiph.ogg-audio", u"public.audio", u"ogg oga opus",
     u"audio/ogg audio/x-vorbis+ogg audio/x-opus+ogg audio/opus"},
    {u"public.aac-audio", u"public.audio", u"aac adts", u"audio/aac audio/x-aac"},
    {u"public.midi-audio", u"public.audio", u"mid midi", u"audio/midi audio/x-midi"},
    {u"com.apple.coreaudio-format", u"public.audio", u"caf", u"audio/x-caf"},
    {u"public.ulaw-audio", u"public.audio", u"au snd", u"audio/basic"},
    {u"com.microsoft.windows-media-wma", u"public.audio", u"wma", u"audio/x-ms-wma"},

    // Archives and disk images.
    {u"public.zip-archive", u"public.archive", u"zip", u"application/zip application/x-zip-compressed"},
    {u"public.tar-archive", u"public.archive", u"tar", u"application/x-tar"},
    {u"org.gnu.gnu-zip-archive", u"public.archive", u"gz gzip", u"application/gzip application/x-gzip"},
    {u"org.gnu.gnu-zip-tar-archive", u"public.archive", u"tgz", u"application/x-compressed-tar"},
    {u"public.bzip2-archive", u"public.archive", u"bz2 bz", u"application/x-bzip2 application/x-bzip"},
    {u"org.tukaani.xz-archive", u"public.archive", u"xz", u"application/x-xz"},
    {u"org.7-zip.7-zip-archive", u"public.archive", u"7z", u"application/x-7z-compressed"},
    {u"com.rarlab.rar-archive", u"public.archive", u"rar",
     u"application/vnd.rar application/x-rar application/x-rar-compressed"},
    {u"com.apple.disk-image-udif", u"public.disk-image", u"dmg", u"application/x-apple-diskimage"},
    {u"public.iso-image", u"public.disk-image", u"iso",
     u"application/x-cd-image application/x-iso9660-image"},

    // Programs and fonts.
    {u"public.unix-executable", u"public.data public.executable", u"",
     u"application/x-executable application/x-pie-executable"},
    {u"com.microsoft.windows-executable", u"public.data public.executable", u"exe",
     u"application/x-ms-dos-executable application/x-msdownload "
     u"application/vnd.microsoft.portable-executable"},
    {u"com.microsoft.windows-dynamic-link-library", u"public.data public.executable", u"dll", u""},
    {u"public.font", u"public.data", u"", u""},
    {u"public.truetype-ttf-font", u"public.font", u"ttf", u"font/ttf application/x-font-ttf"},
    {u"public.opentype-font", u"public.font", u"otf", u"font/otf application/x-font-otf"},
};

// Skipping empty parts makes an empty string an empty list. Otherwise a root type would get a
// parent with an empty name, which no row has.
QStringList words(const char16_t* list) {
    return QString::fromUtf16(list).split(u' ', Qt::SkipEmptyParts);
}

// Owns the types and indexes them three ways. The maps hold plain pointers into `types_`, so a
// copy of a Table would still point into the original; the single instance below is not copied.
class Table {
public:
    // The order of the three passes matters. All types are stored first, then all identifiers are
    // indexed, and only then are ancestors computed, because the walk finds parents through that
    // index and a parent may stand in a later row.
    Table() {
        for (const Row& row : rows) {
            UniformType type;
            type.identifier = QString::fromUtf16(row.identifier);
            type.parents = words(row.parents);
            type.extensions = words(row.extensions);
            type.mimeTypes = words(row.mimeTypes);
            types_.push_back(std::move(type));
        }
        for (UniformType& type : types_)
            byIdentifier_.insert(type.identifier, &type);
        for (UniformType& type : types_) {
            // Must come before the extensions are indexed, since conforms reads the ancestors set
            // here.
            type.ancestors = closure(type);
            for (const QString& extension : std::as_const(type.extensions)) {
                // Only types that conform to `data` are found by extension, so a file name cannot
                // lead to a directory type this way. The contains test lets the earlier row keep a
                // shared extension.
                if (type.conforms(data) && !byExtension_.contains(extension))
                    byExtension_.insert(extension, &type);
            }
            // Unlike extensions, MIME types are indexed without the conformance test; that is how
            // inode/directory reaches public.folder.
            for (const QString& mimeType : std::as_const(type.mimeTypes)) {
                if (!byMimeType_.contains(mimeType))
                    byMimeType_.insert(mimeType, &type);
            }
        }
    }

    const UniformType* byIdentifier(QStringView identifier) const {
        // A missing key gives a null pointer, the default value for pointers in QHash; the two
        // lookups below rely on the same.
        return byIdentifier_.value(identifier.toString().toLower());
    }
    const UniformType* byExtension(QStringView extension) const {
        // `JPG` becomes `jpg` and finds public.jpeg. The dot must already be gone.
        return byExtension_.value(extension.toString().toLower());
    }
    // No case conversion here: the caller passes a lower-case name, as forMimeType does.
    const UniformType* byMimeType(const QString& mimeType) const { return byMimeType_.value(mimeType); }
    // In row order, so the abstract roots come first.
    QStringList identifiers() const {
        QStringList out;
        for (const UniformType& type : types_)
            out.append(type.identifier);
        return out;
    }

private:
    // Walks the parents breadth first, with `found` as both result and queue. For public.xhtml it
    // grows to public.xhtml, public.html, public.xml, public.text, public.data, public.content,
    // public.item. The type itself comes first, so every type in the table conforms to itself.
    QStringList closure(const UniformType& type) const {
        QStringList found{type.identifier};
        // An index is used because the list grows during the loop, and appending could invalidate
        // an iterator.
        for (qsizetype i = 0; i < found.size(); ++i) {
            const UniformType* current = byIdentifier_.value(found.at(i));
            for (const QString& parent : current->parents) {
                // Keeps a shared ancestor from being added twice: public.html and public.xml both
                // lead to public.text. It would also end the walk if rows formed a cycle.
                if (!found.contains(parent))
                    found.append(parent);
            }
        }
        return found;
    }

    std::deque<UniformType> types_; // a deque keeps the addresses that the maps hold
    QHash<QString, const UniformType*> byIdentifier_;
    QHash<QString, const UniformType*> byExtension_;
    QHash<QString, const UniformType*> byMimeType_;
};

// Built at the first call; C++ guarantees that threads arriving together wait for one
// construction. The table is constant from then on, so the pointers it gives out stay valid until
// static objects are destroyed at exit.
const Table& table() {
    static const Table instance;
    return instance;
}

} // namespace

// Needs only a scan, because `ancestors` already holds the full closure. `to` may be in any case,
// and a name that is not an ancestor, known or not, gives false.
bool UniformType::conforms(QStringView to) const {
    for (const QString& ancestor : ancestors) {
        if (QStringView(ancestor).compare(to, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The result points into the static table and must not be deleted; null means the identifier is
// unknown.
const UniformType* lookUp(QStringView identifier) {
    return table().byIdentifier(identifier);
}

bool isKnown(QStringView identifier) {
    return lookUp(identifier) != nullptr;
}

QStringList knownIdentifiers() {
    return table().identifiers();
}

// An identifier that is not in the table conforms to nothing, not even to itself.
bool conforms(QStringView identifier, QStringView to) {
    const UniformType* type = lookUp(identifier);
    return type && type->conforms(to);
}

// Tries ever wider matches: the name as given, then the database's main name and aliases for it,
// then its ancestors, and last the part before the slash. It expects the bare type; a parameter
// such as `; charset=utf-8` is not cut off and prevents a match.
QString forMimeType(QStringView mimeType) {
    const QString name = mimeType.toString().toLower();
    // Asking the table first means its names work even where the database does not know them:
    // `AUDIO/X-MP3` becomes `audio/x-mp3` and gives public.mp3.
    if (const UniformType* type = table().byMimeType(name))
        return type->identifier;
    const QMimeType known = QMimeDatabase().mimeTypeForName(name);
    if (!known.isValid())
        return {};
    // The order of this list is the order of preference: the type's own names come before its
    // ancestors, so a general match does not hide an exact one.
    QStringList candidates{known.name()};
    candidates += known.aliases();
    // Scripts descend from application/x-executable only to mark them runnable; what they hold is text.
    const QStringList ancestors = known.allAncestors();
    for (const QString& ancestor : ancestors) {
        // application/octet-stream is left out because it is the ancestor of nearly everything and
        // the table maps it to public.data. With it in the list, an unlisted picture would end as
        // plain data before the image test below is reached. Both names are dropped only as
        // ancestors; asked for directly, they still match above.
        if (ancestor != u"application/x-executable"_qs && ancestor != u"application/octet-stream"_qs)
            candidates.append(ancestor);
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (const UniformType* type = table().byMimeType(candidate))
            return type->identifier;
    }
    // A picture, film or sound that the table does not list still belongs to its broad kind.
    const QString topLevel = known.name().section(u'/', 0, 0);
    // For `image/x-something` the section before the slash is `image`. This works only for a type
    // the database knows, since unknown names have already returned.
    if (topLevel == u"image"_qs)
        return image.toString();
    if (topLevel == u"video"_qs)
        return movie.toString();
    if (topLevel == u"audio"_qs)
        return audio.toString();
    // The database knows the type but nothing in the table fits. Empty lets the caller go on:
    // forExtension tries its next candidate and forPath turns to the extension.
    return {};
}

// Takes the extension without its dot, in any case. The table's answer is preferred, so the result
// for a listed extension does not depend on the MIME database installed.
QString forExtension(QStringView extension) {
    if (extension.isEmpty())
        return {};
    if (const UniformType* type = table().byExtension(extension))
        return type->identifier;
    // The database matches whole file names against patterns, so the extension is put on an
    // invented name. No file is opened.
    const QString probe = u"file."_qs + extension.toString().toLower();
    const QList<QMimeType> candidates = QMimeDatabase().mimeTypesForFileName(probe);
    // One extension may belong to several MIME types; the first that translates into a type
    // conforming to `data` wins. The test keeps directory types out, as it does when the table
    // indexes its extensions.
    for (const QMimeType& candidate : candidates) {
        const QString identifier = forMimeType(candidate.name());
        if (!identifier.isEmpty() && conforms(identifier, data))
            return identifier;
    }
    return {};
}

// Combines two sources: the MIME database, which may look at the contents, and the extension. The
// database generally decides, the extension refines its answer where both agree on the MIME type,
// and it decides alone only when the database gives no usable answer.
QString forPath(const QString& path) {
    const QFileInfo info(path);
    // Directories are settled first, so a dot in a folder's name is not read as an extension. A
    // symbolic link to a directory counts as one.
    if (info.isDir())
        return folder.toString();
    // A leading dot starts a hidden file's name, not an extension.
    const QString name = info.fileName();
    // The last dot counts: `archive.tar.gz` gives `gz`. `.bashrc` has its only dot at 0 and
    // `README` has none (-1), so both give an empty extension, as does a name that ends in a dot.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A view into `name`, which must stay alive and unchanged for as long as the extension is
    // used.
    const QStringView extension = dot > 0 ? QStringView(name).mid(dot + 1) : QStringView();
    const UniformType* extensionType = extension.isEmpty() ? nullptr : table().byExtension(extension);

    const QMimeType mimeType = QMimeDatabase().mimeTypeForFile(info);
    // The default type is application/octet-stream, the database's way of saying it could not
    // tell. Accepting it would give public.data even where the extension knows better.
    if (mimeType.isValid() && !mimeType.isDefault()) {
        // The MIME database folds some kinds into one MIME type (HEIC into HEIF, M4V into MP4); where the
        // extension names a type of that same MIME type, the extension's type is the more precise.
        if (extensionType) {
            // Aliases are included because a row may list only one of them. If `clip.m4v` is
            // reported as video/mp4 with the alias video/x-m4v, the M4V row matches and its type
            // is returned instead of public.mpeg-4.
            const QStringList names = QStringList{mimeType.name()} + mimeType.aliases();
            for (const QString& mimeName : names) {
                if (extensionType->mimeTypes.contains(mimeName))
                    return extensionType->identifier;
            }
        }
        // Reached when the extension is unknown or names another kind of file. If the database
        // reports image/png for `photo.txt`, the result is public.png.
        const QString identifier = forMimeType(mimeType.name());
        if (!identifier.isEmpty())
            return identifier;
    }
    // Here the database could not tell, or its type has no counterpart in the table, so the
    // extension is all that is left. An empty one gives an empty identifier.
    const QString identifier = forExtension(extension);
    // The fallback means that callers need not handle an empty identifier, not even for a path
    // that does not exist.
    return identifier.isEmpty() ? data.toString() : identifier;
}

// Returned without a dot, for example `jpg` for public.jpeg. Empty for an unknown identifier and
// for a type that has no extension.
QString preferredExtension(QStringView identifier) {
    const UniformType* type = lookUp(identifier);
    return type && !type->extensions.isEmpty() ? type->extensions.first() : QString();
}

// Parents are not consulted: public.utf8-plain-text gives an empty string although its parent
// public.plain-text has text/plain.
QString preferredMimeType(QStringView identifier) {
    const UniformType* type = lookUp(identifier);
    return type && !type->mimeTypes.isEmpty() ? type->mimeTypes.first() : QString();
}

// The text comes from the MIME database, looked up under the type's preferred MIME type. Types
// without a MIME type, such as public.image, therefore have no description, and neither has one
// whose MIME type the installed database lacks; callers must be ready for an empty string.
QString localizedDescription(QStringView identifier) {
    const QString mimeType = preferredMimeType(identifier);
    if (mimeType.isEmpty())
        return {};
    const QMimeType known = QMimeDatabase().mimeTypeForName(mimeType);
    return known.isValid() ? known.comment() : QString();
}

} // namespace TypeIdentifiers
