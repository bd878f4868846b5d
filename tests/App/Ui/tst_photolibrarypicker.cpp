// Bringing photographs in through the staging folder: the picker's hand-over (cancel, a failing item, two
// files of one name), the private staging folder, the list of what is owed to the vault, the discard path
// check and the clean-up at launch.

#include "ImportStaging.h"
#include "PhotoLibraryPicker.h"

#include "FileDialogs.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs the picker and the staging functions against a real folder tree inside one temporary
// directory, with file dialog answers queued in advance. The directory lives as long as the test
// object, so init points the staging at its cache folder before a test and cleanup empties the
// staging folder afterwards. A test makes source files, stages them through the picker or
// directly, and then compares three things: the paths handed over, the files on disk and the list
// of what is owed.
class PhotoLibraryPickerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch_;
    // Has to name the same folder that ImportStaging makes under the parent set in init, since the
    // tests look into it directly.
    QString staging() const { return scratch_.filePath(u"cache/DovevarImport"_qs); }
    // Creates the parent folders too, so that two sources can share a file name in different
    // folders, and returns the full path.
    QString source(const QString& relative, const QByteArray& bytes) const {
        const QString path = scratch_.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        TestSupport::writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    void init() { ImportStaging::setParentFolderForTesting(scratch_.filePath(u"cache"_qs)); }
    // Resets state that outlives a test: unused dialog answers, the parent folder and the staged
    // files. Anything left over would show up in the next test's list of owed files.
    void cleanup() {
        FileDialogs::clearAnswers();
        ImportStaging::setParentFolderForTesting({});
        QDir(staging()).removeRecursively();
    }

    void cancelCallsNothing() {
        QWidget parent;
        int calls = 0;
        // An empty answer stands for a dialog the user cancelled.
        FileDialogs::setNextAnswer(std::nullopt);
        PhotoLibraryPicker::pick(&parent, std::nullopt, [&](const QStringList&) { ++calls; });
        // The hand-over may come later through the event loop, so a count of zero taken at once
        // would prove nothing.
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    // One item that cannot be read is skipped; two sources of one name become two staged files that keep
    // the name, each owed to the folder the pick was for.
    void stagesWhatCanBeCopied() {
        QWidget parent;
        const QString a = source(u"one/IMG_0001.jpg"_qs, "first");
        const QString b = source(u"two/IMG_0001.jpg"_qs, "second");
        const QString gone = scratch_.filePath(u"missing.jpg"_qs);
        QList<QStringList> delivered;
        // The unreadable path sits between the two good ones, so a copy that gave up at the first
        // failure would lose the second file and be noticed.
        FileDialogs::setNextAnswers({a, gone, b});
        PhotoLibraryPicker::pick(&parent, u"FOLDER-ID"_qs,
                                 [&](const QStringList& staged) { delivered.append(staged); });
        QTRY_COMPARE(delivered.size(), 1);
        // Waits on after the first delivery, so that a second call, for instance one per file,
        // would be caught.
        QTest::qWait(50);
        QCOMPARE(delivered.size(), 1);
        const QStringList staged = delivered[0];
        QCOMPARE(staged.size(), 2);
        QVERIFY(staged[0] != staged[1]);
        QStringList bytes;
        for (const QString& path : staged) {
            QVERIFY(ImportStaging::isStaged(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes.append(QString::fromLatin1(file.readAll()));
            // Masks out all but the read bits of group and others; the result has to be empty.
            QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());
        }
        // Sorted because only the contents matter here, not which of the two was staged first.
        bytes.sort();
        QCOMPARE(bytes, QStringList({u"first"_qs, u"second"_qs}));
        QCOMPARE(QFileInfo(staged[0]).fileName(), u"IMG_0001.jpg"_qs);
        QCOMPARE(QFileInfo(staged[1]).fileName(), u"IMG_0001.jpg"_qs);
        const QList<ImportStaging::Owed> owed = ImportStaging::owed();
        QCOMPARE(owed.size(), 2);
        for (const ImportStaging::Owed& entry : owed) {
            QVERIFY(staged.contains(entry.path));
            QCOMPARE(entry.destination, std::optional<QString>(u"FOLDER-ID"_qs));
        }

        // lstat does not follow a link, so mode and owner are those of the staging path itself and
        // not of something it points to.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(staging()).constData(), &info), 0);
        // st_mode also holds the file type, which the mask drops before the comparison with
        // owner-only access.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, ::getuid());
    }

    void everyItemFailingCallsNothing() {
        QObject context;
        int calls = 0;
        // With no file staged the callback is left out altogether, so a caller need not expect an
        // empty list.
        PhotoLibraryPicker::stage({scratch_.filePath(u"no1"_qs), scratch_.filePath(u"no2"_qs)}, std::nullopt,
                                  &context, [&](const QStringList&) { ++calls; });
        QTest::qWait(200);
        QCOMPARE(calls, 0);
    }

    // Only a file exactly one folder below the staging folder may be removed. The rows cover the
    // near misses: a plain prefix comparison would accept DovevarImportX, and a path with dots
    // begins correctly but ends elsewhere, as held/../../outside.jpg comes out at
    // cache/outside.jpg.
    void discardChecksThePath_data() {
        QTest::addColumn<QString>("relative"); // to the scratch folder
        QTest::addColumn<bool>("removed");
        QTest::newRow("staged file") << "cache/DovevarImport/held/a.jpg" << true;
        QTest::newRow("a folder whose name starts alike") << "cache/DovevarImportX/held/a.jpg" << false;
        QTest::newRow("through ..") << "cache/DovevarImport/held/../../outside.jpg" << false;
        QTest::newRow("the staging folder's own file") << "cache/DovevarImport/owed.json" << false;
        QTest::newRow("deeper down") << "cache/DovevarImport/held/deeper/a.jpg" << false;
        QTest::newRow("outside") << "elsewhere/held/a.jpg" << false;
    }

    void discardChecksThePath() {
        QFETCH(QString, relative);
        QFETCH(bool, removed);
        QVERIFY(ImportStaging::folder());
        const QString path = scratch_.filePath(relative);
        // The file is written at the resolved place, while the discard is given the path as
        // spelled, dots included. That way the check itself has to see through them, and the test
        // looks at the file that would really be lost.
        const QString real = QDir::cleanPath(path);
        QDir().mkpath(QFileInfo(real).path());
        TestSupport::writeFile(real, "x");
        ImportStaging::discardStagedImports({path});
        QCOMPARE(!QFile::exists(real), removed);
        QFile::remove(real);
        // Gone already: nothing to report.
        ImportStaging::discardStagedImports({scratch_.filePath(u"cache/DovevarImport/held/gone.jpg"_qs)});
    }

    void refusesAFolderThatIsALink() {
        QDir().mkpath(scratch_.filePath(u"cache"_qs));
        QDir().mkpath(scratch_.filePath(u"theirs"_qs));
        // The link sits exactly where the staging folder belongs and leads to a folder that
        // exists, so following it would succeed; both calls have to refuse instead.
        QVERIFY(QFile::link(scratch_.filePath(u"theirs"_qs), staging()));
        QVERIFY(!ImportStaging::folder());
        QVERIFY(!ImportStaging::stageBytes(u"Photo.jpg"_qs, "x", std::nullopt));
        // Removes the link alone, not its target, before cleanup deletes the staging path
        // recursively.
        QFile::remove(staging());
    }

    // At launch only what is owed stays: not a file whose import has finished, nor one that never reached
    // the list. A damaged list keeps every staged file, owed to the top level.
    void launchKeepsWhatIsOwed() {
        const QString name = u"Photo 2025-03-14T09-26-53Z.jpg"_qs;
        const std::optional<QString> owed = ImportStaging::stageBytes(name, "jpeg", u"FOLDER-ID"_qs);
        // The same name is used twice on purpose: both copies keep it, which works because they
        // lie in separate subfolders.
        const std::optional<QString> imported = ImportStaging::stageBytes(name, "jpeg 2", std::nullopt);
        QVERIFY(owed && imported);
        QCOMPARE(QFileInfo(*owed).fileName(), name);
        QCOMPARE(QFileInfo(*imported).fileName(), name);
        // Discarding stands for a finished import; the subfolder that held the file has to go with
        // it.
        ImportStaging::discardStagedImports({*imported});
        QVERIFY(!QFileInfo::exists(QFileInfo(*imported).path()));
        // Two kinds of leftover: a loose file directly in the staging folder, and a subfolder that
        // looks staged but is not in the list.
        TestSupport::writeFile(staging() + u"/stray.jpg"_qs, "stray");
        QDir().mkpath(staging() + u"/unlisted"_qs);
        TestSupport::writeFile(staging() + u"/unlisted/copy.jpg"_qs, "copy");

        ImportStaging::removeSettled();
        // Two entries remain, the subfolder of the owed file and the list itself.
        QCOMPARE(QDir(staging()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QFileInfo(QFileInfo(*owed).path()).fileName(), u"owed.json"_qs}));
        QCOMPARE(TestSupport::readFile(*owed), QByteArray("jpeg"));
        QCOMPARE(ImportStaging::owed().size(), 1);
        QCOMPARE(ImportStaging::owed().first().destination, std::optional<QString>(u"FOLDER-ID"_qs));
        struct stat list {};
        QCOMPARE(::lstat(QFile::encodeName(staging() + u"/owed.json"_qs).constData(), &list), 0);
        QCOMPARE(list.st_mode & 0777, 0600u);

        // The first file's destination is lost with the list, while the second is staged after the
        // damage and so is recorded anew. Hence the expected result: the first is owed to no
        // folder, the second still to OTHER.
        TestSupport::writeFile(staging() + u"/owed.json"_qs, "{ damaged");
        const std::optional<QString> second = ImportStaging::stageBytes(u"b.jpg"_qs, "b", u"OTHER"_qs);
        QVERIFY(second);
        ImportStaging::removeSettled();
        // Keyed by path, so the comparison does not depend on the order of the list.
        QHash<QString, std::optional<QString>> kept;
        for (const ImportStaging::Owed& entry : ImportStaging::owed())
            kept.insert(entry.path, entry.destination);
        const QHash<QString, std::optional<QString>> expected{{*owed, std::nullopt}, {*second, u"OTHER"_qs}};
        QCOMPARE(kept, expected);
    }
};

QTEST_MAIN(PhotoLibraryPickerTest)
#include "tst_photolibrarypicker.moc"
