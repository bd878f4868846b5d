/*
 * Feeds an import's figures to a WorkProgress: addSources() raises the totals, counted() wraps one
 * file's import and raises the done count, and stoppedNotice() words the result.
 */
#include "ImportCounting.h"

#include "Records/LibraryRecords.h"

#include <QFileInfo>

void ImportCounting::addSources(WorkProgress& progress, const QStringList& paths) {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        ++files;
        bytes += std::max<std::int64_t>(info.size(), 0);
    }
    progress.addToTotals(files, bytes);
}

VaultItem ImportCounting::counted(WorkProgress& progress, const std::function<VaultItem()>& importFile) {
    try {
        VaultItem item = importFile();
        progress.addDone(1, 0);
        return item;
    } catch (const WorkCancelled&) {
        // Not counted: with 10 items queued and a cancellation during the fourth, the notice says
        // 3 of 10.
        throw;
    } catch (...) {
        progress.addDone(1, 0);
        throw;
    }
}

QString ImportCounting::stoppedNotice(const WorkProgress::Figures& figures) {
    // Without a known total the text leaves the figures out.
    if (figures.itemsTotal <= 0)
        return QStringLiteral("Import stopped.");
    return QStringLiteral("Import stopped after %1 of %2 items; the rest were not imported.")
        .arg(figures.itemsDone)
        .arg(figures.itemsTotal);
}
