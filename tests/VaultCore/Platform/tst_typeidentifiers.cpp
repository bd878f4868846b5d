/*
 * Checks that TypeIdentifiers maps extensions, MIME types and paths to type identifiers and
 * answers questions of conformance between them. The first test walks the whole table and holds it
 * to its own rules; the others compare answers with expected identifiers. A slot ending in _data
 * fills named columns, and the slot of the same name fetches them and runs once per row, so column
 * names and types must match in both. The path tests write real files and folders into a
 * ScratchFolder, since the answer may depend on content and on what the path is.
 */
#include "Platform/TypeIdentifiers.h"
#include "TestSupport.h"

#include <QDir>

namespace {

// Given to a file without an extension in forPath_data, where nothing but these bytes can lead to
// the PNG type.
const QByteArray pngSignature = TestSupport::fromHex("89504e470d0a1a0a0000000d49484452");
// Goes with names that already end in jpg, so name and content agree in those rows.
const QByteArray jpegStart = TestSupport::fromHex("ffd8ffe000104a46494600010100000100010000");

} // namespace

class TypeIdentifiersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tableIsConsistent();
    void conformance_data();
    void conformance();
    void forExtension_data();
    void forExtension();
    void forMimeType_data();
    void forMimeType();
    void forPath_data();
    void forPath();
    void folderPath();
    void preferredForms();
};

// Every row's parents exist, every type reaches a root, and each type's preferred extension and MIME type
// lead back to it: a typo or a second row claiming the same extension shows up here.
void TypeIdentifiersTest::tableIsConsistent() {
    const QStringList identifiers = TypeIdentifiers::knownIdentifiers();
    // Without a lower bound an empty table would pass, because the loop below would have nothing
    // to check.
    QVERIFY(identifiers.size() > 50);
    for (const QString& identifier : identifiers) {
        // Null for an identifier that is not in the table, so it is checked before the parents are
        // read through it.
        const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(identifier);
        QVERIFY(type);
        // Identifiers are stored in lower case; spellings such as Public.JPEG are left to the
        // look-ups, which have to ignore case.
        QVERIFY2(identifier == identifier.toLower(), qPrintable(identifier));
        // One step up is enough here: the parents are themselves known identifiers, so the outer
        // loop comes to their parents in turn.
        for (const QString& parent : type->parents)
            QVERIFY2(TypeIdentifiers::isKnown(parent), qPrintable(identifier + u" -> "_qs + parent));
        // There are two roots. A chain of parents that ends anywhere else fails here, even if its
        // links exist.
        QVERIFY2(type->conforms(TypeIdentifiers::item) || type->conforms(TypeIdentifiers::content),
                 qPrintable(identifier));

        const QString extension = TypeIdentifiers::preferredExtension(identifier);
        // The way back from the extension is asked only of types that conform to data; the MIME
        // type below has no such condition. An empty string means the type has no preferred form,
        // and there is nothing to look up.
        if (!extension.isEmpty() && type->conforms(TypeIdentifiers::data))
            QCOMPARE(TypeIdentifiers::forExtension(extension), identifier);
        const QString mimeType = TypeIdentifiers::preferredMimeType(identifier);
        if (!mimeType.isEmpty())
            QCOMPARE(TypeIdentifiers::forMimeType(mimeType), identifier);
    }
}

void TypeIdentifiersTest::conformance_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("expected");

    // Read together with the row "unknown, not even itself": a plain comparison of the two strings
    // would satisfy this row and fail that one, so the identifier has to be found in the table
    // first.
    QTest::newRow("itself") << u"public.jpeg"_qs << u"public.jpeg"_qs << true;
    QTest::newRow("jpeg is an image") << u"public.jpeg"_qs << u"public.image"_qs << true;
    QTest::newRow("jpeg is data") << u"public.jpeg"_qs << u"public.data"_qs << true;
    QTest::newRow("jpeg is an item, two steps up") << u"public.jpeg"_qs << u"public.item"_qs << true;
    // Conformance runs from a type to its ancestors, so swapping the arguments of a true row does
    // not keep it true.
    QTest::newRow("not downwards") << u"public.image"_qs << u"public.jpeg"_qs << false;
    QTest::newRow("heic through heif-standard") << u"public.heic"_qs << u"public.image"_qs << true;
    QTest::newRow("camera raw") << u"com.canon.cr2-raw-image"_qs << u"public.image"_qs << true;
    QTest::newRow("quicktime is a movie") << u"com.apple.quicktime-movie"_qs << u"public.movie"_qs << true;
    QTest::newRow("mpeg-4 is a movie") << u"public.mpeg-4"_qs << u"public.movie"_qs << true;
    // Video is a movie, and mpeg-4 is a movie, but that does not make mpeg-4 a video: siblings
    // under one ancestor do not conform to each other.
    QTest::newRow("mpeg-4 is not video-only") << u"public.mpeg-4"_qs << u"public.video"_qs << false;
    QTest::newRow("dv is video") << u"public.dv-movie"_qs << u"public.video"_qs << true;
    QTest::newRow("video is a movie") << u"public.video"_qs << u"public.movie"_qs << true;
    QTest::newRow("mp3 is audio") << u"public.mp3"_qs << u"public.audio"_qs << true;
    QTest::newRow("mp3 is no movie") << u"public.mp3"_qs << u"public.movie"_qs << false;
    QTest::newRow("m4a is no movie") << u"public.mpeg-4-audio"_qs << u"public.movie"_qs << false;
    QTest::newRow("pdf is data") << u"com.adobe.pdf"_qs << u"public.data"_qs << true;
    QTest::newRow("pdf is no text") << u"com.adobe.pdf"_qs << u"public.text"_qs << false;
    QTest::newRow("c source is text") << u"public.c-source"_qs << u"public.text"_qs << true;
    QTest::newRow("python is source code") << u"public.python-script"_qs << u"public.source-code"_qs << true;
    QTest::newRow("plain text is no source code")
        << u"public.plain-text"_qs << u"public.source-code"_qs << false;
    // Checks the xml side: a type may have more than one parent, and a search that followed a
    // single one could miss it.
    QTest::newRow("xhtml is html and xml") << u"public.xhtml"_qs << u"public.xml"_qs << true;
    QTest::newRow("rtf is text") << u"public.rtf"_qs << u"public.text"_qs << true;
    QTest::newRow("iso is an archive") << u"public.iso-image"_qs << u"public.archive"_qs << true;
    QTest::newRow("exe is executable")
        << u"com.microsoft.windows-executable"_qs << u"public.executable"_qs << true;
    QTest::newRow("folder is no data") << u"public.folder"_qs << u"public.data"_qs << false;
    // Both arguments are in mixed case, so folding just one of them would not be enough.
    QTest::newRow("identifiers ignore case") << u"Public.JPEG"_qs << u"PUBLIC.image"_qs << true;
    QTest::newRow("unknown conforms to nothing") << u"com.example.nothing"_qs << u"public.data"_qs << false;
    QTest::newRow("unknown, not even itself")
        << u"com.example.nothing"_qs << u"com.example.nothing"_qs << false;
    QTest::newRow("empty") << QString() << u"public.data"_qs << false;
}

void TypeIdentifiersTest::conformance() {
    QFETCH(QString, identifier);
    QFETCH(QString, to);
    QFETCH(bool, expected);
    QCOMPARE(TypeIdentifiers::conforms(identifier, to), expected);
}

// Extensions are passed without their dot. The result is an identifier, or an empty string where
// nothing matches.
void TypeIdentifiersTest::forExtension_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    QTest::newRow("jpg") << u"jpg"_qs << u"public.jpeg"_qs;
    QTest::newRow("any case") << u"JPEG"_qs << u"public.jpeg"_qs;
    QTest::newRow("heic") << u"heic"_qs << u"public.heic"_qs;
    QTest::newRow("mov") << u"mov"_qs << u"com.apple.quicktime-movie"_qs;
    QTest::newRow("mp4") << u"mp4"_qs << u"public.mpeg-4"_qs;
    QTest::newRow("pdf") << u"pdf"_qs << u"com.adobe.pdf"_qs;
    QTest::newRow("txt") << u"txt"_qs << u"public.plain-text"_qs;
    QTest::newRow("cpp") << u"cpp"_qs << u"public.c-plus-plus-source"_qs;
    QTest::newRow("zip") << u"zip"_qs << u"public.zip-archive"_qs;
    // These three rows expect a broader type than the extension names: go gives plain text, mka
    // gives audio and orf gives a camera raw image.
    QTest::newRow("through the MIME database: Go source") << u"go"_qs << u"public.plain-text"_qs;
    QTest::newRow("through the MIME database: Matroska audio") << u"mka"_qs << u"public.audio"_qs;
    QTest::newRow("through the MIME database: raw photo") << u"orf"_qs << u"public.camera-raw-image"_qs;
    // No match is an empty string here, whereas forPath answers public.data for a file with this
    // same extension.
    QTest::newRow("unknown") << u"xyzzy"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TypeIdentifiersTest::forExtension() {
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(TypeIdentifiers::forExtension(extension), expected);
}

void TypeIdentifiersTest::forMimeType_data() {
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << u"image/jpeg"_qs << u"public.jpeg"_qs;
    QTest::newRow("any case") << u"Image/PNG"_qs << u"public.png"_qs;
    // An alias must give the same answer as the name it stands for, as the two alias rows show.
    QTest::newRow("alias of a mapped type") << u"application/acrobat"_qs << u"com.adobe.pdf"_qs;
    QTest::newRow("alias: text/x-c") << u"text/x-c"_qs << u"public.c-source"_qs;
    QTest::newRow("text subtype falls back to plain text") << u"text/x-go"_qs << u"public.plain-text"_qs;
    QTest::newRow("mail is text") << u"message/rfc822"_qs << u"public.plain-text"_qs;
    QTest::newRow("zip container") << u"application/vnd.android.package-archive"_qs
                                   << u"public.zip-archive"_qs;
    // The specific raw format gives way to the general raw type, not to public.image, so the
    // nearest mapped ancestor has to win over the image/ prefix.
    QTest::newRow("raw photo through its ancestor")
        << u"image/x-panasonic-rw2"_qs << u"public.camera-raw-image"_qs;
    QTest::newRow("unlisted picture") << u"image/x-xcf"_qs << u"public.image"_qs;
    QTest::newRow("unlisted film") << u"video/x-flic"_qs << u"public.movie"_qs;
    QTest::newRow("unlisted sound") << u"audio/x-mod"_qs << u"public.audio"_qs;
    // A script could be filed under text or under executables; this row settles it as text.
    QTest::newRow("unmapped script is text, not a program")
        << u"application/x-awk"_qs << u"public.plain-text"_qs;
    QTest::newRow("octet stream") << u"application/octet-stream"_qs << u"public.data"_qs;
    // A type the MIME database knows can still give an empty result. Only octet-stream itself is
    // expected to be public.data in these rows, so public.data is no general fallback.
    QTest::newRow("known but unmapped") << u"application/x-zerosize"_qs << QString();
    QTest::newRow("unknown") << u"application/x-no-such-thing"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TypeIdentifiersTest::forMimeType() {
    QFETCH(QString, mimeType);
    QFETCH(QString, expected);
    QCOMPARE(TypeIdentifiers::forMimeType(mimeType), expected);
}

void TypeIdentifiersTest::forPath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("jpeg by name") << u"photo.jpg"_qs << jpegStart << u"public.jpeg"_qs;
    QTest::newRow("name in capitals") << u"IMG_0001.JPG"_qs << jpegStart << u"public.jpeg"_qs;
    // The name says nothing, so the type has to come from the bytes on disk.
    QTest::newRow("png without extension, by content") << u"picture"_qs << pngSignature << u"public.png"_qs;
    QTest::newRow("text without extension, by content")
        << u"README"_qs << QByteArray("plain words\nand more\n") << u"public.plain-text"_qs;
    QTest::newRow("pdf in capitals") << u"Report.PDF"_qs << QByteArray("%PDF-1.4\n") << u"com.adobe.pdf"_qs;
    // The file is empty, so the name alone must decide, and must lead to the specific type, not to
    // a broader one.
    QTest::newRow("heic keeps its own type") << u"IMG_1.heic"_qs << QByteArray() << u"public.heic"_qs;
    QTest::newRow("m4v keeps its own type") << u"clip.m4v"_qs << QByteArray() << u"com.apple.m4v-video"_qs;
    // The two suffixes count together: gz alone would not tell that a tar archive is inside.
    QTest::newRow("tar.gz") << u"backup.tar.gz"_qs << QByteArray() << u"org.gnu.gnu-zip-tar-archive"_qs;
    QTest::newRow("empty text file") << u"notes.txt"_qs << QByteArray() << u"public.plain-text"_qs;
    QTest::newRow("shell script") << u"run.sh"_qs << QByteArray("#!/bin/sh\necho hi\n")
                                  << u"public.shell-script"_qs;
    // Unlike notes.txt above, an empty file with no extension offers neither name nor content, and
    // ends as public.data.
    QTest::newRow("empty file without extension") << u"empty"_qs << QByteArray() << u"public.data"_qs;
    QTest::newRow("binary without extension")
        << u"blob"_qs << TestSupport::fromHex("00ff13a7c4000102fefd") << u"public.data"_qs;
    QTest::newRow("unknown extension")
        << u"data.xyzzy"_qs << TestSupport::fromHex("00ff13a7c4") << u"public.data"_qs;
    // The only dot is the first character, so xyzzy is the name itself and no extension.
    QTest::newRow("hidden file is no extension")
        << u".xyzzy"_qs << TestSupport::fromHex("00ff13a7c4") << u"public.data"_qs;
}

void TypeIdentifiersTest::forPath() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    ScratchFolder scratch;
    const QString path = scratch.filePath(name);
    // The file must be on disk before the look-up, because some rows are decided by content.
    TestSupport::writeFile(path, bytes);
    QCOMPARE(TypeIdentifiers::forPath(path), expected);
}

void TypeIdentifiersTest::folderPath() {
    ScratchFolder scratch;
    // The folder's name ends in jpg on purpose: being a folder has to outweigh the extension.
    QVERIFY(QDir(scratch.path()).mkdir(u"Trip.jpg"_qs));
    QCOMPARE(TypeIdentifiers::forPath(scratch.filePath(u"Trip.jpg"_qs)), u"public.folder"_qs);
}

void TypeIdentifiersTest::preferredForms() {
    QCOMPARE(TypeIdentifiers::preferredExtension(u"public.jpeg"), u"jpg"_qs);
    QCOMPARE(TypeIdentifiers::preferredMimeType(u"public.jpeg"), u"image/jpeg"_qs);
    // A known abstract type and an unknown one both give an empty extension, so an empty result
    // does not tell whether the identifier exists; isKnown does.
    QCOMPARE(TypeIdentifiers::preferredExtension(u"public.image"), QString());
    QCOMPARE(TypeIdentifiers::preferredExtension(u"com.example.nothing"), QString());
    QCOMPARE(TypeIdentifiers::preferredMimeType(u"com.example.nothing"), QString());
    // Only tested for having some text, so that the wording is free to change. An unknown
    // identifier has no description at all.
    QVERIFY(!TypeIdentifiers::localizedDescription(u"public.jpeg").isEmpty());
    QCOMPARE(TypeIdentifiers::localizedDescription(u"com.example.nothing"), QString());
}

QTEST_GUILESS_MAIN(TypeIdentifiersTest)
#include "tst_typeidentifiers.moc"
