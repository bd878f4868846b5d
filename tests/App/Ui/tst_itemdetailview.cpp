// The item detail view, its previews and the version history sheet against a real vault: which preview an
// item gets (the 64 MiB boundary included), the previews the content helper parses (pictures, PDFs, rich and
// long text, a PDF that hangs its reader), the tags, edits after a replacement (for a live item and one
// opened from the trash), export after a replacement, the versions listed newest first, restore and discard,
// and a preview copy that arrives after its view has gone.

#include "ContentUnavailableView.h"
#include "GenericPreview.h"
#include "ImagePreview.h"
#include "ItemDetailView.h"
#include "ItemLibrary.h"
#include "PdfPreview.h"
#include "PreviewText.h"
#include "TextPreview.h"
#include "VersionHistorySheet.h"

#include "ActionButton.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "Translations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray makePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, u"Hello"_qs);
    }
    return bytes;
}

} // namespace

class ItemDetailViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    void cleanup() {
        FileDialogs::clearAnswers();
        MessageBoxes::clearAnswer();
        // The PDF view's scroller and page renderer go by deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The in-memory limit decides the preview, by the record's size; the bytes are the item's own.
    void previewByKindAndSize_data() {
        QTest::addColumn<qint64>("recordedSize");
        QTest::addColumn<int>("preview");
        QTest::newRow("exactly 64 MiB") << qint64(67'108'864) << int(ItemDetailView::Preview::text);
        QTest::newRow("one byte more") << qint64(67'108'865) << int(ItemDetailView::Preview::generic);
    }

    void previewByKindAndSize() {
        QFETCH(qint64, recordedSize);
        QFETCH(int, preview);
        ItemLibrary library;
        QVERIFY(library.ok);
        VaultItem item = library.add(u"notes.txt"_qs, "caf\xC3\xA9 au lait");
        item.byteSize = recordedSize;
        ItemDetailView view(*library.model, item, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(int(view.preview()), preview, 20000);
        if (view.preview() == ItemDetailView::Preview::text)
            QCOMPARE(qobject_cast<TextPreview*>(view.previewWidget())->text(), u"café au lait"_qs);
        else
            QCOMPARE(qobject_cast<GenericPreview*>(view.previewWidget())->kind(), GenericPreview::Kind::text);
    }

    void textDecoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("na\xC3\xAFve") << u"naïve"_qs;
        QTest::newRow("windows-1252") << QByteArray("na\xEFve \x93quoted\x94") << u"naïve “quoted”"_qs;
        QTest::newRow("utf-16 with a mark") << QByteArray("\xFF\xFEh\0i\0", 6) << u"hi"_qs;
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void textDecoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(PreviewText::decode(bytes), text);
    }

    void unknownTypeGetsTheCardAndFailedLoadsThePlaceholder() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem blob =
            library.add(u"bundle.zip"_qs, QByteArray("PK\x03\x04") + QByteArray(300, '\0'));
        QCOMPARE(blob.typeIdentifier, u"public.zip-archive"_qs);
        {
            ItemDetailView view(*library.model, blob, nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(view.preview(), ItemDetailView::Preview::generic, 20000);
            QCOMPARE(qobject_cast<GenericPreview*>(view.previewWidget())->kind(), GenericPreview::Kind::card);
            QVERIFY(QFile::exists(qobject_cast<GenericPreview*>(view.previewWidget())->path()));
        }
        // Closing the view deleted its copy.
        QVERIFY(QDir(library.f.previewFolder()).entryList(QDir::Files).isEmpty());

        VaultItem missing = blob;
        missing.id = u"00000000-0000-0000-0000-000000000001"_qs;
        missing.typeIdentifier = u"public.plain-text"_qs;
        ItemDetailView failed(*library.model, missing, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(failed.preview(), ItemDetailView::Preview::failed, 20000);
        QCOMPARE(qobject_cast<ContentUnavailableView*>(failed.previewWidget())->title(),
                 u"Couldn't open this file"_qs);
        QVERIFY(library.model->errorMessage());
    }

    // A decrypted copy that arrives after its view is gone is deleted at once.
    void lateCopyIsDeleted() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem blob = library.add(u"late.zip"_qs, QByteArray("PK\x03\x04") + QByteArray(300, '\1'));
        library.f.holdQueue();
        delete new ItemDetailView(*library.model, blob, nullptr);
        library.f.releaseQueue();
        QVERIFY(library.settle());
        QTest::qWait(50);
        QVERIFY(QDir(library.f.previewFolder()).entryList(QDir::Files).isEmpty());
    }

    // The helper reads the PDF and renders its pages; bytes that are no PDF leave the view empty.
    void pdfPreview() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const QByteArray pdf = makePdf();
        PdfPreview good(*library.model, {pdf, {}});
        QTRY_VERIFY_WITH_TIMEOUT(good.hasDocument(), 20000);
        QCOMPARE(good.pageCount(), 1);
        // A document that shows keeps showing, whatever comes later.
        good.setData({"junk", {}});
        QVERIFY(good.hasDocument());

        PdfPreview junk(*library.model, {"these bytes are no PDF", {}});
        QSignalSpy loaded(&junk, &PdfPreview::loaded);
        QVERIFY(loaded.wait(20000));
        QVERIFY(!junk.hasDocument());
        junk.setData({pdf, {}});
        QTRY_VERIFY_WITH_TIMEOUT(junk.hasDocument(), 20000);
    }

    // Pictures, rich text and long text reach the sheet parsed by the helper.
    void previewsThroughTheHelper() {
        ItemLibrary library;
        QVERIFY(library.ok);
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
        const VaultItem image = library.add(u"wide.png"_qs, png);
        {
            ItemDetailView view(*library.model, image, nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(view.preview(), ItemDetailView::Preview::image, 20000);
            const QImage shown = qobject_cast<ImagePreview*>(view.previewWidget())->image();
            QCOMPARE(shown.size(),
                     picture.size().scaled(ImagePreview::pictureBox(&view).boundedTo(picture.size()),
                                           Qt::KeepAspectRatio));
            QCOMPARE(shown.pixel(10, 10), QColor(Qt::darkCyan).rgb());
        }

        const VaultItem rich = library.add(u"letter.rtf"_qs, "{\\rtf1\\ansi Dear {\\b reader}}");
        {
            ItemDetailView view(*library.model, rich, nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(view.preview(), ItemDetailView::Preview::text, 20000);
            const auto* text = qobject_cast<TextPreview*>(view.previewWidget());
            QCOMPARE(text->text(), u"Dear reader"_qs);
            QVERIFY(!text->isCut());
            QVERIFY(!view.findChild<QWidget*>(u"preview-cut-notice"_qs));
        }

        // Only the first 16 MiB are read, and the sheet says that the rest is not shown; a character that the
        // cut splits is left out rather than shown as a wrong one.
        QByteArray longText(VaultViewModel::previewTextBytes - 1, 'a');
        longText += "\xC3\xA9 and more after the cut";
        const VaultItem log = library.add(u"server.txt"_qs, longText);
        ItemDetailView view(*library.model, log, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(view.preview(), ItemDetailView::Preview::text, 20000);
        const auto* text = qobject_cast<TextPreview*>(view.previewWidget());
        QVERIFY(text->isCut());
        QCOMPARE(text->text().size(), VaultViewModel::previewTextBytes - 1);
        QVERIFY(!text->text().contains(u"after"));
        QCOMPARE(view.findChild<QLabel*>(u"preview-cut-notice"_qs)->text(), TextPreview::cutNotice());
    }

    // A PDF that would loop for ever in its reader shows the placeholder once its time is up (indexing it
    // first held the work queue for its own limit), and the vault goes on as before; a lock while the reader
    // is stuck on it lands at once.
    void hostilePdfShowsThePlaceholder() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const QByteArray loop =
            TestSupport::readFile(QStringLiteral(DOVEVAR_CONTENT_FIXTURES "/self-reference.pdf"));
        const VaultItem hostile = library.add(u"loop.pdf"_qs, loop);
        {
            ItemDetailView view(*library.model, hostile, nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(view.preview(), ItemDetailView::Preview::failed, 40000);
            QCOMPARE(qobject_cast<ContentUnavailableView*>(view.previewWidget())->title(),
                     u"Couldn't open this file"_qs);
        }
        QCOMPARE(library.contents(hostile), loop);

        ItemDetailView view(*library.model, hostile, nullptr);
        const std::shared_ptr<ContentHelper>& helper = library.model->contentHelpers().sideHelper();
        QVERIFY(QTest::qWaitFor([&] { return helper->isRunning(); }, 20000));
        QElapsedTimer locking;
        locking.start();
        library.model->lock();
        library.f.queue->runAndWait([] {});
        QVERIFY2(locking.elapsed() < 1000, qPrintable(QString::number(locking.elapsed())));
        QCOMPARE(library.model->phase(), VaultViewModel::Phase::locked);
        // The stuck request ended with the lock, its helper killed.
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isRunning(), 1000);
    }

    void tagsAreParsedAndSaved() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem item = library.add(u"t.txt"_qs, "t");
        ItemDetailView view(*library.model, item, nullptr);
        auto* field = view.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(u"Work, travel , ,WORK,   "_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(library.settle());
        // Tags are compared without regard to case and keep the spelling of their first appearance.
        QTRY_COMPARE(library.current(item.id).tags, QStringList({u"Work"_qs, u"travel"_qs}));
        QCOMPARE(field->text(), u"Work, travel , ,WORK,   "_qs);
    }

    // Save Tags and Export after Replace Contents… in the same open sheet keep and give the new contents.
    void editsAfterReplace_data() {
        QTest::addColumn<bool>("fromTrash");
        QTest::newRow("live item") << false;
        QTest::newRow("item opened from the trash") << true;
    }

    void editsAfterReplace() {
        QFETCH(bool, fromTrash);
        ItemLibrary library;
        QVERIFY(library.ok);
        VaultItem item = library.add(u"r.txt"_qs, "old bytes");
        if (fromTrash) {
            QVERIFY(ModelFixture::finished(library.model->moveToTrash({item})));
            item = library.current(item.id);
            QVERIFY(item.isDeleted());
        }
        ItemDetailView view(*library.model, item, nullptr);
        const QString replacement = library.f.scratch.filePath(u"replacement.txt"_qs);
        TestSupport::writeFile(replacement, "new bytes, replaced");
        FileDialogs::setNextAnswer(replacement);
        view.replaceContents();
        QVERIFY(library.settle());
        QTRY_COMPARE(library.current(item.id).versions.size(), 1);

        view.findChild<QLineEdit*>()->setText(u"kept"_qs);
        view.saveTags();
        QVERIFY(library.settle());
        QTRY_COMPARE(library.current(item.id).tags, QStringList{u"kept"_qs});
        const VaultItem now = library.current(item.id);
        QCOMPARE(now.versions.size(), 1);
        QCOMPARE(library.contents(now), QByteArray("new bytes, replaced"));

        const QString exported = library.f.scratch.filePath(u"exported.txt"_qs);
        FileDialogs::setNextAnswer(exported);
        view.exportItem();
        QVERIFY(library.settle());
        QFile file(exported);
        QTRY_VERIFY(file.exists());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new bytes, replaced"));
        QVERIFY(!library.model->errorMessage());
    }

    void versionsButtonAndDiscardFromTheMenuAsksFirst() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem item = library.add(u"d.txt"_qs, "1");
        ItemDetailView view(*library.model, item, nullptr);
        auto* versions = view.findChildren<ActionButton*>().value(0);
        QVERIFY(versions && versions->isHidden());
        for (const char* next : {"2", "3"}) {
            const QString path = library.f.scratch.filePath(QString::fromLatin1(next));
            TestSupport::writeFile(path, next);
            FileDialogs::setNextAnswer(path);
            view.replaceContents();
            QVERIFY(library.settle());
        }
        QTRY_COMPARE(versions->text(), u"2 Versions"_qs);
        QVERIFY(!versions->isHidden());
        QCOMPARE(ItemDetailView::versionsTitle(1), u"1 Version"_qs);

        MessageBoxes::setNextAnswer(false);
        view.discardHistory();
        QCOMPARE(MessageBoxes::lastQuestion(), VersionHistorySheet::discardQuestion());
        QVERIFY(library.settle());
        QCOMPARE(library.current(item.id).versions.size(), 2);
        MessageBoxes::setNextAnswer(true);
        view.discardHistory();
        QVERIFY(library.settle());
        QTRY_VERIFY(library.current(item.id).versions.isEmpty());
        QTRY_VERIFY(versions->isHidden());
    }

    void versionSheet() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem item = library.add(u"notes.txt"_qs, "first");
        const char* contents[] = {"second", "third"};
        for (int i = 0; i < 2; ++i) {
            *library.f.clockSeconds += 3600;
            const QString path = library.f.scratch.filePath(QString::number(i));
            TestSupport::writeFile(path, contents[i]);
            QVERIFY(ModelFixture::finished(library.model->replaceContents(item.id, path)));
        }
        VersionHistorySheet sheet(*library.model, item, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const QList<VaultItemVersion> earlier = sheet.earlierVersions();
        QCOMPARE(earlier.size(), 2);
        QVERIFY(earlier[0].supersededAt.toDateTime() >= earlier[1].supersededAt.toDateTime());

        // Export of the older version into a file of the user's choice.
        const QString out = library.f.scratch.filePath(u"older.txt"_qs);
        FileDialogs::setNextAnswer(out);
        sheet.exportVersion(earlier[1]);
        QVERIFY(library.settle());
        QTRY_VERIFY(QFile::exists(out));
        QCOMPARE(FileDialogs::answeredRequests().value(0).suggestedName,
                 VersionHistorySheet::exportName(u"notes.txt"_qs, earlier[1]));

        // Restore keeps the sheet open on the new state.
        sheet.restore(earlier[1]);
        QVERIFY(library.settle());
        QTRY_COMPARE(library.contents(library.current(item.id)), QByteArray("first"));
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.earlierVersions().size(), 2);

        MessageBoxes::setNextAnswer(false);
        sheet.confirmDiscard();
        QVERIFY(sheet.isVisible());
        QCOMPARE(library.current(item.id).versions.size(), 2);
        MessageBoxes::setNextAnswer(true);
        sheet.confirmDiscard();
        QTRY_VERIFY(!sheet.isVisible());
        QVERIFY(library.current(item.id).versions.isEmpty());
    }

    // The panels propose the safe form of a stored name, as the folder export writes it; an earlier version's
    // name takes the UTC day.
    void exportPanelsProposeSafeNames_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("versionProposed");
        QTest::newRow("plain") << u"notes.txt"_qs << u"notes.txt"_qs << u"notes.txt (2024-03-09)"_qs;
        QTest::newRow("climbing out")
            << u"../../.profile"_qs << u"_.._.profile"_qs << u"_.._.profile (2024-03-09)"_qs;
        QTest::newRow("separators") << u"a/b:c\\d"_qs << u"a_b_c_d"_qs << u"a_b_c_d (2024-03-09)"_qs;
        QTest::newRow("nothing left") << u"..."_qs << u"file"_qs << u"(2024-03-09)"_qs;
    }

    void exportPanelsProposeSafeNames() {
        QFETCH(QString, stored);
        QFETCH(QString, proposed);
        QFETCH(QString, versionProposed);
        ItemLibrary library;
        QVERIFY(library.ok);
        // The stored name as a damaged or crafted library could hold it.
        VaultItem item = library.add(u"plain.txt"_qs, "contents");
        item.originalName = stored;
        ItemDetailView view(*library.model, item, nullptr);
        FileDialogs::setNextAnswer(std::nullopt);
        view.exportItem();
        QCOMPARE(FileDialogs::answeredRequests().value(0).suggestedName, proposed);

        VaultItemVersion version;
        version.supersededAt = Timestamp::fromDateTime(QDateTime(QDate(2024, 3, 9), QTime(23, 30), Qt::UTC));
        QCOMPARE(VersionHistorySheet::exportName(stored, version), versionProposed);
    }
};

QTEST_MAIN(ItemDetailViewTest)
#include "tst_itemdetailview.moc"
