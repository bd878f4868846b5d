/*
 * Draws screens into image files, one pass per appearance: set the theme, build and show the
 * screen, fit it to the display, run the caller's check, grab it, and paint an open sheet over the
 * grab. It relies on a running Qt Test function, since failures are reported through QVERIFY and
 * noticed through the current test's failed state.
 */
#include "UiGallery.h"

#include "ScreenFit.h"
#include "Theme.h"
#include "Translations.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>

namespace UiGallery {

// The environment variable wins over the built-in folder, and a "gallery" folder under the current
// directory is the last resort. The folder is created on each call, so callers can write straight
// away.
QString folder() {
    QString path = qEnvironmentVariable("DOVEVAR_GALLERY");
#ifdef DOVEVAR_GALLERY_DIR
    if (path.isEmpty())
        path = QStringLiteral(DOVEVAR_GALLERY_DIR);
#endif
    if (path.isEmpty())
        path = QDir::current().filePath(QStringLiteral("gallery"));
    QDir().mkpath(path);
    return path;
}

static QString fileFor(const QString& name, bool dark) {
    return QDir(folder()).filePath(name +
                                   (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

// A window or sheet larger than the free area of its screen has controls the user cannot reach.
static void verifyFitsScreen(const QString& name, const QWidget* window) {
    const QSize available = window->screen()->availableGeometry().size();
    // The frame geometry counts the title bar and borders, which take room on the screen as well.
    const QSize size = window->frameGeometry().size();
    QVERIFY2(size.width() <= available.width() && size.height() <= available.height(),
             qPrintable(QStringLiteral("%1: %2 x %3 on a screen of %4 x %5")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(available.width())
                            .arg(available.height())));
}

void capture(const QString& name, const std::function<QWidget*()>& make,
             const std::function<void(QWidget*)>& check, const std::function<QWidget*(QWidget*)>& sheet) {
    // Counted texts read as the application shows them ("1 item", "3 items").
    Translations::install();
    for (const bool dark : {false, true}) {
        // Must come before make(), as widgets may read their colours while being built.
        Theme::applyAppearance(dark);
        std::unique_ptr<QWidget> screen(make());
        screen->resize(width, height);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        // On a small screen the window takes what there is, as a window manager would make it.
        screen->resize(screen->size().boundedTo(ScreenFit::room(screen.get())));
        verifyFitsScreen(name, screen.get());
        // A failed QVERIFY2 returns just from the helper it stands in, so the failure has to be
        // looked up here to stop the capture.
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(30);
        if (check) {
            check(screen.get());
            if (QTest::currentTestFailed())
                return;
        }
        // grab() renders this widget and its children. A sheet that is a window of its own is not
        // in the picture, hence the separate grab below.
        QImage image = screen->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (sheet) {
            QWidget* shown = sheet(screen.get());
            QVERIFY2(shown, qPrintable(name + QStringLiteral(": no sheet to draw")));
            QTest::qWait(30);
            verifyFitsScreen(name, shown);
            if (QTest::currentTestFailed())
                return;
            const QImage over = shown->grab().toImage();
            QPainter p(&image);
            p.fillRect(image.rect(), QColor(0, 0, 0, dark ? 110 : 60));
            // In the screen's points: on a scaled screen both pictures hold more pixels than points.
            const QSizeF canvas = image.deviceIndependentSize();
            const QSizeF drawn = over.deviceIndependentSize();
            // Centred across, with a third of the spare height above: a 480 x 400 sheet on 960 x
            // 700 goes to (240, 100). A sheet taller than the canvas starts at 0 so its top stays
            // in the picture.
            const QPointF at((canvas.width() - drawn.width()) / 2,
                             qMax(0.0, (canvas.height() - drawn.height()) / 3));
            p.drawImage(at, over);
        }
        QVERIFY2(image.save(fileFor(name, dark)), qPrintable(fileFor(name, dark)));
    }
    // The appearance outlives this call, so light is put back for whatever is drawn next.
    Theme::applyAppearance(false);
}

QImage picture(const QString& name, bool dark) {
    // A null image when that picture has not been written.
    return QImage(fileFor(name, dark));
}

} // namespace UiGallery
