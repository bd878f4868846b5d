// The item views in the screenshot gallery, light and dark: the detail view with each kind of preview, the
// version history, the folder sheets, the camera without a camera, the library tiles and the watermark.

#include "CameraCapture.h"
#include "CameraSession.h"
#include "EditionWatermark.h"
#include "FolderNameSheet.h"
#include "ItemCellDelegate.h"
#include "ItemDetailView.h"
#include "ItemLibrary.h"
#include "ItemRoles.h"
#include "PdfPreview.h"
#include "UiGallery.h"
#include "VersionHistorySheet.h"

#include "Theme.h"

#include <QBuffer>
#include <QDir>
#include <QListView>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

#include <deque>

namespace {

// The window's background, which the sheets are drawn over.
QWidget* backdrop() {
    auto* screen = new QWidget;
    Theme::setBackgroundColor(screen, ThemeColor::background);
    return screen;
}

// Paints a small landscape and returns it encoded as PNG. The image starts with undefined pixels,
// so the gradient fill over the whole rectangle must stay the first drawing step.
QByteArray png() {
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(0x3b, 0x82, 0xf6));
    sky.setColorAt(1, QColor(0xfb, 0xbf, 0x24));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x16, 0x65, 0x34));
    painter.setPen(Qt::NoPen);
    // Centre y 420 minus the vertical radius 180 puts the top of the ellipse at y 240, so just its
    // upper cap shows, as a hill in the lowest 80 rows.
    painter.drawEllipse(QPoint(240, 420), 320, 180);
    // Painting ends here so that the image has no active painter while it is being encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(28);
    painter.setFont(font);
    // The rectangle is in the writer's own device units. Taking it from width() and height() keeps
    // the title centred in the top quarter of the page at any resolution.
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter,
                     u"Quarterly report"_qs);
    return bytes;
}

// Finds the sheet at any depth below the backdrop, or returns null if there is none. The tests
// instantiate it with their sheet's type and pass it to UiGallery::capture as the last argument.
template <class Sheet>
QWidget* sheetOf(QWidget* screen) {
    return screen->findChild<Sheet*>();
}

} // namespace

// Most slots hand UiGallery::capture a picture name, a function that builds a new screen, a check
// and sheetOf. The sheets are children of the backdrop, so deleting the screen deletes them too.
class ItemsGalleryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a file with the preview it must lead to. The enum travels as an int, and
    // detailViews() converts the view's answer the same way before comparing.
    void detailViews_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("preview");
        QTest::newRow("image") << "Meadow.png" << png() << int(ItemDetailView::Preview::image);
        QTest::newRow("pdf") << "Report.pdf" << pdf() << int(ItemDetailView::Preview::pdf);
        // The bytes C3 A9 are é in UTF-8, so this row also covers text beyond ASCII. The space
        // after the escape ends it; a hex digit there would be read as part of it.
        QTest::newRow("text") << "notes.txt"
                              << QByteArray("Packing list\n\n- passport\n- charger\n- caf\xC3\xA9 receipts\n")
                              << int(ItemDetailView::Preview::text);
        // Longer than a preview reads: the line under the text says that the rest is not shown.
        QByteArray log;
        // The loop runs on at equality, so the log always ends past the limit. A line is 44 bytes,
        // which makes the excess between 1 and 44 bytes.
        while (log.size() <= VaultViewModel::previewTextBytes)
            log += "2026-12-18 02:41:07 request served in 12 ms\n";
        QTest::newRow("cut text") << "server.txt" << log << int(ItemDetailView::Preview::text);
        QTest::newRow("generic") << "archive.qqq" << QByteArray(4096, '\x07')
                                 << int(ItemDetailView::Preview::generic);
    }

    void detailViews() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(int, preview);
        ItemLibrary library;
        QVERIFY(library.ok);
        VaultItem item = library.add(name, contents);
        QVERIFY(!item.id.isEmpty());
        QVERIFY(ModelFixture::finished(library.model->saveTags(item.id, {u"work"_qs, u"travel"_qs})));
        // The local item is a copy taken before the tags were saved, so it is read again here, and
        // once more after the replacement. Without that the view would be given an outdated
        // record.
        item = *library.model->item(item.id);
        const QString replacement = library.f.scratch.filePath(u"again"_qs);
        // The replacement holds the same bytes under a name without an extension, and the preview
        // expected below is still the one from the data row.
        TestSupport::writeFile(replacement, contents);
        QVERIFY(ModelFixture::finished(library.model->replaceContents(item.id, replacement)));
        item = *library.model->item(item.id);
        // The row's tag completes the picture's name: "pdf" gives "item-detail-pdf". Tags
        // therefore have to stay distinct.
        UiGallery::capture(
            u"item-detail-"_qs + QString::fromLatin1(QTest::currentDataTag()),
            [&] {
                QWidget* screen = backdrop();
                auto* view = new ItemDetailView(*library.model, item, screen);
                view->show();
                // Waiting keeps the event loop running, so the preview can arrive. A timeout only
                // warns, because QVERIFY returns without a value and this function must return a
                // widget; the comparison in the check below then fails the test.
                if (!QTest::qWaitFor([view, preview] { return int(view->preview()) == preview; }, 20000))
                    qWarning("the preview did not arrive");
                // A PDF's pages come from the helper as they are painted: the picture shows them.
                if (auto* pdf = view->findChild<PdfPreview*>();
                    pdf && !QTest::qWaitFor([pdf] { return pdf->shownPageCount() > 0; }, 20000))
                    qWarning("the PDF's first page did not arrive");
                return screen;
            },
            [preview](QWidget* screen) {
                QCOMPARE(int(screen->findChild<ItemDetailView*>()->preview()), preview);
            },
            sheetOf<ItemDetailView>);
    }

    void versionHistory() {
        ItemLibrary library;
        QVERIFY(library.ok);
        const VaultItem item = library.add(u"notes.txt"_qs, "one");
        for (const char* next : {"two, longer", "three, the longest of all"}) {
            *library.f.clockSeconds += 86400;
            // The same string is both the file's name and its contents, so each round writes a
            // separate file.
            const QString path = library.f.scratch.filePath(QString::fromLatin1(next));
            TestSupport::writeFile(path, next);
            QVERIFY(ModelFixture::finished(library.model->replaceContents(item.id, path)));
        }
        for (const bool empty : {false, true}) {
            // The second round adds a fresh item whose contents are never replaced, which is what
            // makes its list of earlier versions empty.
            const VaultItem shown = empty ? library.add(u"plain.txt"_qs, "plain") : item;
            UiGallery::capture(
                empty ? u"version-history-empty"_qs : u"version-history"_qs,
                [&] {
                    QWidget* screen = backdrop();
                    (new VersionHistorySheet(*library.model, shown, screen))->show();
                    return screen;
                },
                [empty](QWidget* screen) {
                    QCOMPARE(screen->findChild<VersionHistorySheet*>()->earlierVersions().isEmpty(), empty);
                },
                sheetOf<VersionHistorySheet>);
        }
    }

    void folderSheets() {
        // Both folder pictures pass an empty check: nothing about the sheet is compared here
        // beyond what capture does itself.
        UiGallery::capture(
            u"folder-new"_qs,
            [] {
                QWidget* screen = backdrop();
                (new FolderNameSheet(u"New Folder"_qs, u"Create"_qs, u"New Folder"_qs, {}, screen))->show();
                return screen;
            },
            {}, sheetOf<FolderNameSheet>);
        UiGallery::capture(
            u"folder-rename"_qs,
            [] {
                QWidget* screen = backdrop();
                VaultFolder folder;
                folder.id = u"F"_qs;
                folder.name = u"Holidays 2024"_qs;
                FolderNameSheet::forRename(folder, {}, screen)->show();
                return screen;
            },
            {}, sheetOf<FolderNameSheet>);
    }

    void cameraWithoutCamera() {
        UiGallery::capture(
            u"camera-no-camera"_qs,
            [] {
                QWidget* screen = backdrop();
                (new CameraCapture({}, screen))->show();
                return screen;
            },
            [](QWidget* screen) {
                // The message is optional, and QCOMPARE wants the same type on both sides, so the
                // expected text is wrapped. A session without an error fails here.
                QCOMPARE(screen->findChild<CameraCapture*>()->session().errorMessage(),
                         std::optional<QString>(CameraSession::noCameraMessage()));
            },
            sheetOf<CameraCapture>);
    }

    void tilesOverTheWatermark() {
        ItemLibrary library;
        QVERIFY(library.ok);
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(QColor(0xef, 0x44, 0x44));
        // The key is the id of the first tile below, the one tile given a thumbnail. The last
        // argument is the size of the pixels at four bytes each, 12288.
        library.model->thumbnailCache().setObject(red, u"PHOTO"_qs, 64 * 48 * 4);
        struct Tile {
            QString id, name, type;
            bool selected, cursor;
        };
        // The values follow the order of Tile's fields: id, name, type, selected, cursor. Two
        // tiles are selected and another one has the cursor, so the states appear apart from each
        // other.
        const QList<Tile> tiles = {
            {u"PHOTO"_qs, u"Beach.png"_qs, u"public.png"_qs, true, false},
            {u"MOVIE"_qs, u"Birthday party.mov"_qs, u"com.apple.quicktime-movie"_qs, false, true},
            {u"PDF"_qs, u"Lease agreement signed final version.pdf"_qs, u"com.adobe.pdf"_qs, false, false},
            {u"ZIP"_qs, u"Backup.zip"_qs, u"public.zip-archive"_qs, true, false},
            {u"MP3"_qs, u"Voice memo.mp3"_qs, u"public.mp3"_qs, false, false},
            {u"TXT"_qs, u"notes.txt"_qs, u"public.plain-text"_qs, false, false},
            {u"UNK"_qs, u"data.qqq"_qs, u"com.example.unknown"_qs, false, false},
        };
        UiGallery::capture(u"item-tiles"_qs, [&] {
            QWidget* screen = backdrop();
            auto* stack = new QVBoxLayout(screen);
            auto* view = new QListView(screen);
            view->setViewMode(QListView::IconMode);
            view->setResizeMode(QListView::Adjust);
            // The view may then use one size for all entries, so folder and item tiles have to be
            // equally large.
            view->setUniformItemSizes(true);
            view->setFrameShape(QFrame::NoFrame);
            // A filled viewport would cover whatever lies behind the list.
            view->viewport()->setAutoFillBackground(false);
            auto* delegate = new ItemCellDelegate(*library.model, view);
            view->setItemDelegate(delegate);
            auto* rows = new QStandardItemModel(view);
            // The rows lend their records, which live as long as the screen.
            auto* folder = new VaultFolder;
            folder->id = u"F"_qs;
            folder->name = u"Holidays"_qs;
            // The rows keep pointers to these elements. A deque leaves existing elements in place
            // when emplace_back adds another; a vector could move them and leave the pointers
            // dangling.
            auto* items = new std::deque<VaultItem>;
            // The pointers are captured by value because this runs long after the building
            // function's locals are gone.
            QObject::connect(screen, &QObject::destroyed, [folder, items] {
                delete folder;
                delete items;
            });
            // Gives two rows for the same folder record: one with 12 items, and one with 0 that is
            // also drawn as the drop target.
            for (const qint64 count : {12, 0}) {
                auto* row = new QStandardItem;
                // A QVariant remembers the exact pointer type, so the cast to a const pointer
                // matters to whoever reads the role. The item rows below get the same effect from
                // std::as_const.
                row->setData(QVariant::fromValue(static_cast<const VaultFolder*>(folder)), ItemRoles::folder);
                row->setData(count, ItemRoles::folderItemCount);
                row->setData(count == 0, ItemRoles::isDropTarget);
                rows->appendRow(row);
            }
            for (const Tile& tile : tiles) {
                VaultItem& item = items->emplace_back();
                item.id = tile.id;
                item.originalName = tile.name;
                item.typeIdentifier = tile.type;
                auto* row = new QStandardItem;
                row->setData(QVariant::fromValue(&std::as_const(item)), ItemRoles::item);
                row->setData(tile.selected, ItemRoles::isSelected);
                row->setData(true, ItemRoles::selectionMode);
                row->setData(tile.cursor, ItemRoles::isCursor);
                rows->appendRow(row);
            }
            view->setModel(rows);
            stack->addWidget(view);
            EditionWatermark::attach(screen);
            return screen;
        });
    }
};

// The tests create widgets, so the generated main must set up a QApplication, as it does when Qt
// Widgets is in use.
QTEST_MAIN(ItemsGalleryTest)
#include "tst_itemsgallery.moc"
