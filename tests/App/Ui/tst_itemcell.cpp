// The library tiles as the grid delegate paints them, and the small name sheets: the type table of the item
// tile, its marks, the thumbnail path (a cache hit is drawn without asking the model; a failed load shows the
// type's symbol), the folder tile, and the trimming rules of the rename and folder-name sheets.

#include "FolderNameSheet.h"
#include "ItemCellDelegate.h"
#include "ItemKind.h"
#include "ItemRoles.h"
#include "ModelFixture.h"
#include "RenameSheet.h"
#include "TileDrag.h"

#include "ActionButton.h"
#include "Translations.h"

#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QtTest>

#include <deque>

namespace {

// A bare record that belongs to no vault, enough for a tile to be described. The 2048 bytes are
// what typeTable() expects to read as "2 KB".
VaultItem record(const QString& id, const QString& type, const QString& name = u"file"_qs) {
    VaultItem item;
    item.id = id;
    item.originalName = name;
    item.typeIdentifier = type;
    item.byteSize = 2048;
    return item;
}

// A grid of one row, as the browser builds it.
struct Grid {
    // The delegate is given the view's address and is declared after it, so the view already
    // exists here. Neither setter takes ownership; the struct itself keeps the rows and the
    // delegate alive for the view.
    explicit Grid(VaultViewModel& model) : delegate(model, &view) {
        view.setModel(&rows);
        view.setItemDelegate(&delegate);
    }
    QModelIndex add(const VaultItem& item, bool selected = false, bool selectionMode = false,
                    bool cursor = false) {
        auto* row = new QStandardItem;
        // The rows lend their records, which live as long as the grid.
        row->setData(QVariant::fromValue(static_cast<const VaultItem*>(&items.emplace_back(item))),
                     ItemRoles::item);
        row->setData(selected, ItemRoles::isSelected);
        row->setData(selectionMode, ItemRoles::selectionMode);
        row->setData(cursor, ItemRoles::isCursor);
        // The roles are set before the row is appended, so the view never sees a half-filled one.
        // From here on the model owns the row.
        rows.appendRow(row);
        return row->index();
    }
    // A deque leaves its elements in place when it grows at the end, so the pointers held by
    // earlier rows stay good. A vector could move them. Being declared first, it is also destroyed
    // last, after the rows that point into it.
    std::deque<VaultItem> items;
    QListView view;
    QStandardItemModel rows;
    ItemCellDelegate delegate;
};

} // namespace

// Most tests here put hand-made records into a Grid and compare what look() says about them,
// without a vault; only thumbnails() imports a real file.
class ItemCellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // The kind column is filled for the unknown type alone; an empty one skips the accessibility
    // check in typeTable().
    void typeTable_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("videoBadge");
        QTest::addColumn<bool>("asksForThumbnail");
        QTest::addColumn<QString>("kind");
        QTest::newRow("png") << "public.png"
                             << "photo" << false << true << "";
        QTest::newRow("jpeg") << "public.jpeg"
                              << "photo" << false << true << "";
        QTest::newRow("movie") << "com.apple.quicktime-movie"
                               << "film" << true << true << "";
        QTest::newRow("mpeg-4") << "public.mpeg-4"
                                << "film" << true << true << "";
        // A document type: it has its own symbol but no thumbnail, so its tile is a placeholder
        // from the start and no request is counted.
        QTest::newRow("pdf") << "com.adobe.pdf"
                             << "doc.richtext" << false << false << "";
        QTest::newRow("zip") << "public.zip-archive"
                             << "doc.zipper" << false << false << "";
        QTest::newRow("mp3") << "public.mp3"
                             << "waveform" << false << false << "";
        QTest::newRow("plain text") << "public.plain-text"
                                    << "doc.text" << false << false << "";
        // A type the table does not know falls back to the plain "doc" symbol and is read out as
        // "file".
        QTest::newRow("unknown") << "com.example.nothing"
                                 << "doc" << false << false << "file";
    }

    void typeTable() {
        QFETCH(QString, type);
        QFETCH(QString, symbol);
        QFETCH(bool, videoBadge);
        QFETCH(bool, asksForThumbnail);
        QFETCH(QString, kind);
        ModelFixture f;
        auto model = f.makeModel();
        Grid grid(*model);
        const QModelIndex index = grid.add(record(u"A"_qs, type, u"x"_qs));
        // look() does more than describe: for a picture or a film without a cached thumbnail it
        // also starts the request that is counted below.
        const ItemCellDelegate::TileLook look = grid.delegate.look(index);
        QCOMPARE(look.symbol, symbol);
        QCOMPARE(look.videoBadge, videoBadge);
        QCOMPARE(grid.delegate.thumbnailRequests(), asksForThumbnail ? 1 : 0);
        // A tile whose thumbnail is on its way says loading; one that never asks shows its symbol
        // at once.
        QCOMPARE(look.content, asksForThumbnail ? ItemCellDelegate::Content::loading
                                                : ItemCellDelegate::Content::placeholder);
        if (!kind.isEmpty())
            QCOMPARE(ItemKind::accessibilityText(record(u"A"_qs, type, u"x"_qs)), u"x, file, 2 KB"_qs);
    }

    void marks_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("selectionMode");
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<bool>("emphasised");
        QTest::addColumn<int>("badge");
        using B = ItemCellDelegate::Badge;
        // The rows separate three rules: the border follows the selection, the badge needs
        // selection mode and then tells selected from unselected, and the ring follows the cursor.
        // The enum travels as an int so that the table needs no registered type for it.
        QTest::newRow("plain") << false << false << false << false << int(B::none);
        QTest::newRow("selected without selection mode") << true << false << false << true << int(B::none);
        QTest::newRow("selection mode, not selected")
            << false << true << false << false << int(B::unselected);
        QTest::newRow("selected in selection mode") << true << true << false << true << int(B::selected);
        // The ring and the border can appear together; neither replaces the other.
        QTest::newRow("cursor on a selected item") << true << false << true << true << int(B::none);
    }

    // Plain text asks for no thumbnail, so nothing but the marks varies between the rows.
    void marks() {
        QFETCH(bool, selected);
        QFETCH(bool, selectionMode);
        QFETCH(bool, cursor);
        QFETCH(bool, emphasised);
        QFETCH(int, badge);
        ModelFixture f;
        auto model = f.makeModel();
        Grid grid(*model);
        const QModelIndex index =
            grid.add(record(u"A"_qs, u"public.plain-text"_qs), selected, selectionMode, cursor);
        const ItemCellDelegate::TileLook look = grid.delegate.look(index);
        QCOMPARE(look.emphasisedBorder, emphasised);
        QCOMPARE(int(look.selectionBadge), badge);
        QCOMPARE(look.cursorRing, cursor);
    }

    // A cached thumbnail is drawn without asking the model; one that cannot be made shows the type symbol.
    void thumbnails() {
        ModelFixture f;
        auto model = f.makeModel();
        // The import below needs an open vault, unlike the other tiles in these tests.
        QVERIFY(f.createUnlocked(*model));
        const QString junk = f.scratch.filePath(u"broken.jpg"_qs);
        // The name ends in .jpg, so the item counts as a picture and a thumbnail is asked for, but
        // its bytes cannot be decoded.
        TestSupport::writeFile(junk, "not a jpeg at all");
        QVERIFY(ModelFixture::finished(model->importItems({junk})));
        const VaultItem broken = model->items()[0];

        Grid grid(*model);
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        // No item in the vault has this id, so the model could not supply an image for it; the
        // picture on the tile can only come from the cache.
        model->thumbnailCache().setObject(red, u"CACHED"_qs, 256);
        const QModelIndex cached = grid.add(record(u"CACHED"_qs, u"public.png"_qs));
        QCOMPARE(grid.delegate.look(cached).content, ItemCellDelegate::Content::image);
        grid.view.resize(400, 400);
        grid.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        // Checked once the view is on screen, so that drawing the tile is covered as well as the
        // direct call to look().
        QCOMPARE(grid.delegate.thumbnailRequests(), 0);

        const QModelIndex failing = grid.add(broken);
        // The spy has to exist before look() starts the load, or an early arrival would be missed.
        QSignalSpy arrived(&grid.delegate, &ItemCellDelegate::thumbnailArrived);
        QCOMPARE(grid.delegate.look(failing).content, ItemCellDelegate::Content::loading);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 20000);
        // thumbnailArrived is sent for a failed load too. Asking again then gives the symbol and
        // not a second loading state.
        const ItemCellDelegate::TileLook look = grid.delegate.look(failing);
        QCOMPARE(look.content, ItemCellDelegate::Content::placeholder);
        QCOMPARE(look.symbol, u"photo"_qs);
        // Still one request after two calls to look() on a tile in a visible view: the failure is
        // remembered, so a broken picture is not loaded again at each repaint.
        QCOMPARE(grid.delegate.thumbnailRequests(), 1);
    }

    void folderTile() {
        ModelFixture f;
        auto model = f.makeModel();
        Grid grid(*model);
        VaultFolder folder;
        folder.id = u"F"_qs;
        folder.name = u"Holidays"_qs;
        // The empty folder is no drop target and the one with three items is, so a single pass
        // covers both states of the count and of the border.
        for (const qint64 count : {0, 3}) {
            auto* row = new QStandardItem;
            row->setData(QVariant::fromValue(&std::as_const(folder)), ItemRoles::folder);
            row->setData(count, ItemRoles::folderItemCount);
            row->setData(count == 3, ItemRoles::isDropTarget);
            grid.rows.appendRow(row);
            const ItemCellDelegate::TileLook look = grid.delegate.look(row->index());
            // A count of 0 leaves the tile's text empty, yet the accessibility text below still
            // says "0 items".
            QCOMPARE(look.countText, count == 0 ? QString() : u"3"_qs);
            QCOMPARE(look.emphasisedBorder, count == 3);
            QCOMPARE(ItemKind::folderAccessibilityText(folder, count),
                     u"Folder Holidays, "_qs + QString::number(count) + u" items"_qs);
        }
        // Folder tiles never ask for a thumbnail, over both rows.
        QCOMPARE(grid.delegate.thumbnailRequests(), 0);
    }

    void dragPayload() {
        // No drag takes the payload over here, so the test has to delete it.
        std::unique_ptr<QMimeData> data(TileDrag::payload({u"A"_qs, u"B"_qs}));
        QVERIFY(data->hasFormat(u"application/x-dovevar-ids"_qs));
        // The ids travel only in their own format. With a text form as well, dropping a tile on a
        // text field would insert them.
        QVERIFY(!data->hasText());
        QCOMPARE(TileDrag::ids(data.get()), QStringList({u"A"_qs, u"B"_qs}));
        QMimeData empty;
        // Data without the format gives an empty list and no error, so a drop handler can treat it
        // as nothing to move.
        QVERIFY(TileDrag::ids(&empty).isEmpty());
        // Text dragged in from another program is never read as ids, whatever it says.
        QMimeData text;
        text.setText(u"A\nB"_qs);
        QVERIFY(TileDrag::ids(&text).isEmpty());
    }

    void renameTrims_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("spaces around") << "  Trip notes.txt   " << true << QStringList{u"Trip notes.txt"_qs};
        // Trimming leaves nothing, so the callback is not called, but the sheet closes all the
        // same. The sheet for folder names stays open in this case.
        QTest::newRow("blank") << "    " << true << QStringList{};
        QTest::newRow("cancelled") << "Other" << false << QStringList{};
    }

    void renameTrims() {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(QStringList, calls);
        QStringList received;
        RenameSheet sheet(
            record(u"A"_qs, u"public.plain-text"_qs, u"old.txt"_qs),
            [&](const QString& name) { received.append(name); }, nullptr);
        // The field starts with the current name, so the user edits it and does not type it anew.
        QCOMPARE(sheet.field()->text(), u"old.txt"_qs);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.field()->setText(typed);
        if (save)
            QTest::keyClick(sheet.field(), Qt::Key_Return);
        else
            QTest::keyClick(sheet.field(), Qt::Key_Escape);
        // The callback runs within the key press, so the list is complete here without waiting.
        QCOMPARE(received, calls);
        QVERIFY(!sheet.isVisible());
    }

    void folderNameSheet() {
        QStringList received;
        FolderNameSheet sheet(
            u"New Folder"_qs, u"Create"_qs, u"New Folder"_qs,
            [&](const QString& name) { received.append(name); }, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* field = sheet.findChild<QLineEdit*>(u"folder-name-field"_qs);
        auto* confirm = sheet.findChild<ActionButton*>(u"folder-name-confirm"_qs);
        QVERIFY(field && confirm);
        // Focus arrives only after the window has been activated, so it is waited for.
        QTRY_VERIFY(field->hasFocus());
        field->setText(u" \t  "_qs);
        // Spaces and tabs alone count as no name. The button is disabled, and Return must not get
        // round that: the sheet stays open and nothing is reported.
        QVERIFY(!confirm->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        QVERIFY(received.isEmpty());
        // Only the outer spaces go; the one inside "Photos 2024" stays.
        field->setText(u"  Photos 2024  "_qs);
        QVERIFY(confirm->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(received, QStringList{u"Photos 2024"_qs});
        QVERIFY(!sheet.isVisible());
    }

    void folderRename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("calls");
        // Trimmed, this equals the stored "Trips", so there is nothing to rename: no call is made,
        // and the sheet closes as after a real change.
        QTest::newRow("same name with spaces") << "  Trips " << QStringList{};
        // The comparison with the old name heeds case, so "trips" is a new name for "Trips".
        QTest::newRow("only the case changes") << "trips" << QStringList{u"trips"_qs};
        QTest::newRow("a new name") << "Journeys" << QStringList{u"Journeys"_qs};
    }

    void folderRename() {
        QFETCH(QString, typed);
        QFETCH(QStringList, calls);
        VaultFolder folder;
        folder.id = u"F"_qs;
        folder.name = u"Trips"_qs;
        QStringList received;
        std::unique_ptr<FolderNameSheet> sheet(FolderNameSheet::forRename(
            folder, [&](const QString& name) { received.append(name); }, nullptr));
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        sheet->field()->setText(typed);
        // Confirmed with the button here, where folderNameSheet() uses Return, so both ways of
        // ending the sheet are covered.
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(received, calls);
        QVERIFY(!sheet->isVisible());
    }
};

QTEST_MAIN(ItemCellTest)
#include "tst_itemcell.moc"
