// The figures of long work on the screens: what the progress view says and shows for a record, and the
// library toolbar over a real vault, whose bar follows an import or a folder export and whose stop button
// ends it where it is (the cancel trap holds the work at a chosen file, so the figures shown there are
// certain).

#include "FileDialogs.h"
#include "LibraryToolbar.h"
#include "LibraryWindowFixture.h"
#include "OperationProgressView.h"

#include <QAccessible>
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
    void toolbarStopsAFolderExport();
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
    // As a screen reader reads it: the work, its figures and the bar's value; Cancel by the word it shows.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(view.bar());
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), record.title);
    QCOMPARE(bar->text(QAccessible::Description), text);
    if (permille >= 0)
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), permille);
    QCOMPARE(QAccessible::queryAccessibleInterface(view.stopButton())->text(QAccessible::Name), u"Cancel"_s);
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
        QCOMPARE(QAccessible::queryAccessibleInterface(progress->bar())->text(QAccessible::Description),
                 u"Importing 7 of 20"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(progress->stopButton())->text(QAccessible::Name),
                 u"Stop Importing"_s);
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

// Stopped before its fourth file: the three written stay whole, nothing half-written is left, and the
// notice says the export was stopped.
void OperationProgressTest::toolbarStopsAFolderExport() {
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
    QVERIFY(openLibraryWindow(f, window, [](Vault& vault) {
        const VaultFolder trip = vault.createFolder(u"Trip"_s);
        for (int i = 0; i < 6; ++i)
            BrowserFixture::addItem(vault, u"note-%1.txt"_s.arg(i), trip.id);
    }));
    auto* progress = window->findChild<OperationProgressView*>(u"toolbar-progress"_s);
    QVERIFY(progress);
    const QString out = f->fixture.scratch.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(out));
    FileDialogs::setNextAnswer(out);

    bool stopped = false;
    f->fixture.cancelTrap->arm(CancellationFlag::Checkpoint::file, 4, [&] {
        QTRY_COMPARE(progress->findChild<QLabel*>(u"operation-text"_s)->text(), u"Exporting 3 of 6"_s);
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->bar()->value(), 500);
        QCOMPARE(progress->bar()->accessibleDescription(), u"Exporting 3 of 6"_s);
        QCOMPARE(progress->stopButton()->accessibleName(), u"Stop Exporting"_s);
        QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
        stopped = true;
    });
    f->model->setNotice(std::nullopt); // the reminder of a first backup
    window->browser().exportFolder(*f->folderNamed(u"Trip"_s));
    QTRY_COMPARE_WITH_TIMEOUT(f->model->notice().value_or(QString()), u"Export stopped. Exported 3 files."_s,
                              20000);
    QVERIFY(stopped);
    QTRY_VERIFY(!progress->isVisible());
    const QDir trip(out + u"/Trip"_s);
    const QStringList written = trip.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(written.size(), 3);
    for (const QString& name : written) {
        QVERIFY2(name.startsWith(u"note-"_s) && name.endsWith(u".txt"_s), qPrintable(name));
        QCOMPARE(TestSupport::readFile(trip.filePath(name)), "contents of " + name.toUtf8());
    }
}

QTEST_MAIN(OperationProgressTest)
#include "tst_operationprogress.moc"
