#include "UiGallery.h"

#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>

namespace UiGallery {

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

void capture(const QString& name, const std::function<QWidget*()>& make,
             const std::function<void(QWidget*)>& check, const std::function<QWidget*(QWidget*)>& sheet) {
    for (const bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        std::unique_ptr<QWidget> screen(make());
        screen->resize(width, height);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTest::qWait(30);
        if (check) {
            check(screen.get());
            if (QTest::currentTestFailed())
                return;
        }
        QImage image = screen->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (sheet) {
            QWidget* shown = sheet(screen.get());
            QVERIFY2(shown, qPrintable(name + QStringLiteral(": no sheet to draw")));
            QTest::qWait(30);
            const QImage over = shown->grab().toImage();
            QPainter p(&image);
            p.fillRect(image.rect(), QColor(0, 0, 0, dark ? 110 : 60));
            const QPoint at((image.width() - over.width()) / 2,
                            qMax(0, (image.height() - over.height()) / 3));
            p.drawImage(at, over);
        }
        QVERIFY2(image.save(fileFor(name, dark)), qPrintable(fileFor(name, dark)));
    }
    Theme::applyAppearance(false);
}

QImage picture(const QString& name, bool dark) {
    return QImage(fileFor(name, dark));
}

} // namespace UiGallery
