// The figures of long work on the screens: what the progress view says and shows for a record, and the
// library toolbar over a real vault, whose bar follows an import and whose stop button ends it where it is
// (the cancel trap holds the import at a chosen file, so the figures shown there are certain).

#include "LibraryToolbar.h"
#include "LibraryWindowFixture.h"
#include "OperationProgressView.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using Kind = OperationProgress::Kind;

class OperationProgressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void toolbarShowsAndStopsAnImport();
};

void OperationProgressTest::texts_data() {
    QTest::addColumn<OperationProgress>("record");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("permille"); // -1: busy
    QTest::newRow("items known") << OperationProgress{Kind::import, u"Importing"_s, 12, 240, 5, 900, true}
                                 << u"Importing 12 of 240"_s << 50;
    QTest::newRow("bytes only")
        << OperationProgress{Kind::restore, u"Restoring the backup"_s, 0, 0, 450, 1000, true}
        << u"Restoring the backup \u2014 45 %"_s << 450;
    QTest::newRow("nothing counted yet")
        << OperationProgress{Kind::integrityCheck, u"Checking the vault"_s, 0, -1, 0, -1, true}
        << u"Checking the vault\u2026"_s << -1;
    QTest::newRow("done") << OperationProgress{Kind::folderExport, u"Exporting"_s, 3, 3, 10, 10, true}
                          << u"Exporting 3 of 3"_s << 1000;
}

// The text, the bar, and what a screen reader is given; the stop button only while the work takes a cancel.
void OperationProgressTest::texts() {
    QFETCH(OperationProgress, record);
    QFETCH(QString, text);
    QFETCH(int, permille);
    QCOMPARE(OperationProgressView::text(record), text);
    OperationProgressView view(OperationProgressView::Layout::sheet);
    view.showRecord(record);
    QVERIFY(!view.isHidden());
    if (permille < 0) {
        QCOMPARE(view.bar()->maximum(), 0);
    } else {
        QCOMPARE(view.bar()->maximum(), 1000);
        QCOMPARE(view.bar()->value(), permille);
    }
    QCOMPARE(view.bar()->accessibleName(), record.title);
    QCOMPARE(view.bar()->accessibleDescription(), text);
    QVERIFY(view.stopButton()->isEnabled());
    record.cancellable = false;
    view.showRecord(record);
    QVERIFY(!view.stopButton()->isEnabled());
    view.showRecord(std::nullopt);
    QVERIFY(view.isHidden());
}

void OperationProgressTest::toolbarShowsAndStopsAnImport() {
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
    QVERIFY(openLibraryWindow(f, window, {}));
    const QString folder = f->fixture.scratch.filePath(u"Trip"_s);
    QDir().mkpath(folder);
    for (int i = 0; i < 20; ++i)
        TestSupport::writeFile(folder + u"/note-%1.txt"_s.arg(i, 2, 10, QLatin1Char('0')),
                               "note " + QByteArray::number(i));
    auto* progress = window->findChild<OperationProgressView*>(u"toolbar-progress"_s);
    QVERIFY(progress);
    QVERIFY(!progress->isVisible());

    // Held before the eighth note: seven are in, and that is what the toolbar comes to say.
    bool stopped = false;
    f->fixture.cancelTrap->arm(CancellationFlag::Checkpoint::file, 8, [&] {
        QTRY_COMPARE(progress->findChild<QLabel*>(u"operation-text"_s)->text(), u"Importing 7 of 20"_s);
        QVERIFY(progress->isVisible());
        QVERIFY(!window->findChild<QWidget*>(u"toolbar-busy"_s)->isVisible()); // the bar stands in for it
        QCOMPARE(progress->bar()->value(), 350);
        QCOMPARE(progress->bar()->accessibleDescription(), u"Importing 7 of 20"_s);
        QCOMPARE(progress->stopButton()->accessibleName(), u"Stop Importing"_s);
        QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
        stopped = true;
    });
    const auto imported = f->model->importItems({folder});
    QVERIFY(ModelFixture::finished(imported));
    QVERIFY(stopped);
    QTRY_VERIFY(!progress->isVisible());
    QCOMPARE(f->model->notice(), u"Import stopped after 7 of 20 items; the rest were not imported."_s);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 20);
    window.reset();
    QVERIFY(ModelFixture::finished(f->model->lock()));
    f->fixture.withEngine([](Vault& vault) { QCOMPARE(vault.itemCount(), 7); });
}

QTEST_MAIN(OperationProgressTest)
#include "tst_operationprogress.moc"
