/*
 * Lets the user choose pictures and videos, copies them to staging on worker threads and reports
 * the staged copies in one call. pick() runs the dialog and passes its answer to stage(), which
 * starts one job per file. The jobs share a Collected record, and the one that finishes last posts
 * the delivery to the main thread. The callback is not called when the choice is empty or no copy
 * succeeded.
 */
#include "PhotoLibraryPicker.h"

#include "FileDialogs.h"
#include "ImportStaging.h"

#include "Platform/TypeIdentifiers.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <memory>

namespace ti = TypeIdentifiers;

namespace PhotoLibraryPicker {

namespace {

// One pick's copies, filled from several worker threads.
struct Collected {
    // Guards `staged` only; `remaining` is atomic and is counted down without the lock.
    QMutex lock;
    QStringList staged;
    std::atomic<qsizetype> remaining = 0;
};

QString message() {
    return QCoreApplication::translate("PhotoLibraryPicker", "Choose photos and videos to add to the vault.");
}

QStringList choose(QWidget* parent) {
    // Tests answer through the shared seam.
    if (FileDialogs::hasQueuedAnswer())
        return FileDialogs::openFileNames(parent, message(), nameFilters());
    const QStringList folders = mediaFolders();
    // value(0) gives an empty string when there are no media folders, where first() would need a
    // list that is not empty.
    auto* dialog = new QFileDialog(parent, message(), folders.value(0));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(nameFilters());
    // Where the desktop offers no dialog of its own, Qt's shows these folders beside its list.
    QList<QUrl> places;
    for (const QString& folder : folders)
        places.append(QUrl::fromLocalFile(folder));
    dialog->setSidebarUrls(places);
    dialog->resize(720, 520);
    return FileDialogs::choose(dialog);
}

} // namespace

QStringList mediaFolders() {
    QStringList folders;
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Both locations can name the same folder, which is then listed once.
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList nameFilters() {
    QStringList patterns;
    for (const QString& identifier : ti::knownIdentifiers()) {
        if (!ti::conforms(identifier, ti::image) && !ti::conforms(identifier, ti::movie))
            continue;
        // The result is used without a null test, so lookUp() must find each identifier that
        // knownIdentifiers() lists.
        const ti::UniformType* type = ti::lookUp(identifier);
        for (const QString& extension : type->extensions) {
            const QString pattern = QStringLiteral("*.") + extension;
            // Types may share an extension; each pattern is kept once. The patterns "*.png" and
            // "*.mov" would give the single filter "Photos and videos (*.png *.mov)".
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    return {
        QCoreApplication::translate("PhotoLibraryPicker", "Photos and videos (%1)").arg(patterns.join(u' '))};
}

// The parent serves twice: it owns the dialog's place on screen, and it is the object that must
// still exist when the copies are delivered.
void pick(QWidget* parent, const std::optional<QString>& destination, Picked onPicked) {
    const QStringList chosen = choose(parent);
    if (chosen.isEmpty())
        return;
    stage(chosen, destination, parent, std::move(onPicked));
}

void stage(const QStringList& chosen, const std::optional<QString>& destination, QObject* context,
           Picked onPicked) {
    if (chosen.isEmpty())
        return;
    auto collected = std::make_shared<Collected>();
    // Set in full before the first job starts. Counting up inside the loop could let a quick first
    // copy reach zero and deliver too early.
    collected->remaining = chosen.size();
    QPointer<QObject> receiver(context);
    // Shared so that the jobs hold one callback between them instead of a copy each.
    auto deliver = std::make_shared<Picked>(std::move(onPicked));
    for (const QString& source : chosen) {
        QThreadPool::globalInstance()->start([collected, source, destination, receiver, deliver] {
            if (const std::optional<QString> staged = ImportStaging::stageCopy(source, destination)) {
                const QMutexLocker locker(&collected->lock);
                // Copies are added as they finish, so the list may be in another order than the
                // choice.
                collected->staged.append(*staged);
            }
            // A failed copy counts down as well, or the list would never be delivered. With three
            // files the count goes 2, 1, 0, and only the job that sees 0 goes on.
            if (--collected->remaining != 0)
                return;
            // The last copy hands the list over, once, on the main thread, where the receiver is checked.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [collected, deliver, receiver] {
                    QStringList staged;
                    {
                        // The lock is held just for taking the copy, so the callback runs without
                        // it.
                        const QMutexLocker locker(&collected->lock);
                        staged = collected->staged;
                    }
                    // Nobody is left to import them (the window closed meanwhile): they stay owed, and the
                    // next unlock imports them.
                    if (receiver && !staged.isEmpty() && *deliver)
                        (*deliver)(staged);
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace PhotoLibraryPicker
