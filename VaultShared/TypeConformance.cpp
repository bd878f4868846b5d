/*
 * Answers whether one type identifier is a kind of another by walking a fixed graph of declared
 * parents. The table maps each identifier to its direct parents only; conformsTo climbs from
 * there, so wider kinds are derived and not listed. Both public functions share the one table,
 * which is filled at first use and only read afterwards. Identifiers are compared as exact,
 * case-sensitive strings.
 */
#include "TypeConformance.h"

#include <QHash>
#include <QStringList>

namespace {

// The static local is built by the first caller, and C++ makes other threads wait until it is
// complete. The reference stays valid for the rest of the process.
const QHash<QString, QStringList>& parentsTable() {
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        // Parents are stored as names and looked up only during a walk, so rows may come in any
        // order: public.xhtml names public.xml one row before that is added. Adding an identifier
        // twice would keep only the later parent list.
        auto add = [&t](const char* id, std::initializer_list<const char*> parents) {
            QStringList list;
            for (const char* parent : parents)
                list.append(QString::fromLatin1(parent));
            t.insert(QString::fromLatin1(id), list);
        };
        add("public.item", {});
        // A second root beside public.item: neither reaches the other, so content types that are
        // also data must name both branches.
        add("public.content", {});
        add("public.data", {"public.item"});
        add("public.composite-content", {"public.content"});

        add("public.text", {"public.data", "public.content"});
        add("public.plain-text", {"public.text"});
        add("public.utf8-plain-text", {"public.plain-text"});
        add("public.utf16-plain-text", {"public.plain-text"});
        add("public.utf16-external-plain-text", {"public.plain-text"});
        add("public.delimited-values-text", {"public.text"});
        add("public.comma-separated-values-text", {"public.delimited-values-text"});
        add("public.tab-separated-values-text", {"public.delimited-values-text"});
        add("public.utf8-tab-separated-values-text", {"public.tab-separated-values-text"});
        add("public.json", {"public.text"});
        add("public.yaml", {"public.text"});
        add("public.css", {"public.text"});
        add("public.log", {"public.plain-text"});
        add("net.daringfireball.markdown", {"public.plain-text"});
        add("public.source-code", {"public.plain-text"});
        add("public.script", {"public.source-code"});
        add("public.shell-script", {"public.script"});
        add("public.python-script", {"public.script"});
        add("com.netscape.javascript-source", {"public.script"});
        add("public.c-source", {"public.source-code"});
        add("public.c-header", {"public.source-code"});
        add("public.c-plus-plus-source", {"public.source-code"});
        add("public.c-plus-plus-header", {"public.source-code"});
        add("public.swift-source", {"public.source-code"});
        add("public.html", {"public.text"});
        // XHTML reaches public.text through XML and does not conform to public.html.
        add("public.xhtml", {"public.xml"});
        add("public.xml", {"public.text"});
        add("public.rtf", {"public.text"});
        add("com.adobe.pdf", {"public.data", "public.composite-content"});

        add("public.image", {"public.data", "public.content"});
        add("public.jpeg", {"public.image"});
        add("public.png", {"public.image"});
        add("public.tiff", {"public.image"});
        add("com.compuserve.gif", {"public.image"});
        add("com.microsoft.bmp", {"public.image"});
        add("com.microsoft.ico", {"public.image"});
        add("com.apple.icns", {"public.image"});
        add("org.webmproject.webp", {"public.image"});
        add("public.heif-standard", {"public.image"});
        add("public.heic", {"public.heif-standard"});
        add("public.heif", {"public.heif-standard"});
        add("public.avif", {"public.image"});
        // Two parents, so an SVG passes as an image and also as XML and text.
        add("public.svg-image", {"public.image", "public.xml"});
        add("public.camera-raw-image", {"public.image"});

        add("public.audiovisual-content", {"public.data", "public.content"});
        add("public.movie", {"public.audiovisual-content"});
        // Video sits below movie here: public.video conforms to public.movie, but public.mpeg-4
        // does not conform to public.video.
        add("public.video", {"public.movie"});
        add("public.mpeg-4", {"public.movie"});
        add("public.mpeg", {"public.movie"});
        add("public.avi", {"public.movie"});
        add("com.apple.quicktime-movie", {"public.movie"});
        add("org.matroska.mkv", {"public.movie"});
        add("org.webmproject.webm", {"public.movie"});
        add("public.audio", {"public.audiovisual-content"});
        add("public.mp3", {"public.audio"});
        add("public.mpeg-4-audio", {"public.audio"});
        add("public.aiff-audio", {"public.audio"});
        add("com.microsoft.waveform-audio", {"public.audio"});
        add("org.xiph.flac", {"public.audio"});

        add("public.archive", {"public.data"});
        add("public.zip-archive", {"public.archive"});
        add("com.pkware.zip-archive", {"public.zip-archive"});
        add("org.gnu.gnu-zip-archive", {"public.archive"});
        add("public.tar-archive", {"public.archive"});
        add("org.7-zip.7-zip-archive", {"public.archive"});
        add("public.disk-image", {"public.archive"});
        add("com.apple.disk-image-udif", {"public.disk-image"});
        add("public.iso-image", {"public.disk-image"});

        // Hangs from public.item alone, so the concrete executables below add public.data
        // themselves.
        add("public.executable", {"public.item"});
        add("public.unix-executable", {"public.data", "public.executable"});
        add("com.microsoft.windows-executable", {"public.data", "public.executable"});
        return t;
    }();
    return table;
}

} // namespace

namespace TypeConformance {

bool isKnown(const QString& identifier) {
    return parentsTable().contains(identifier);
}

bool conformsTo(const QString& identifier, const QString& parent) {
    const auto& table = parentsTable();
    // An unknown identifier conforms to nothing, not even to itself.
    if (!table.contains(identifier))
        return false;
    // The table is a small acyclic graph; a work list avoids recursion.
    QStringList pending{identifier};
    // No visited set is kept. A shared ancestor may be checked twice, which does no harm, but a
    // row that closed a cycle could keep this loop from ending.
    while (!pending.isEmpty()) {
        // Taking from the end goes depth first. For public.svg-image against public.image, the
        // list holds image and xml; xml, text, content, data and item are tried before image
        // matches.
        const QString current = pending.takeLast();
        if (current == parent)
            return true;
        // A root has an empty list and adds nothing, so its branch ends here.
        pending.append(table.value(current));
    }
    return false;
}

} // namespace TypeConformance
