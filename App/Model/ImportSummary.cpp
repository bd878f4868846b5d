/*
 * Puts the outcome of an import into English sentences for the user, with separate wording for one
 * and for several. The functions depend on their arguments alone and share no state;
 * abandonedText() builds on failureText().
 */
#include "ImportSummary.h"

namespace ImportSummary {

// With 2 folders and no duplicates or failures this gives the folder notice; with 2 folders and 3
// duplicates it tells of the 3 files alone.
std::optional<QString> notice(std::int64_t foldersImported, std::int64_t duplicatesSkipped,
                              bool hadFailures) {
    // A success notice would hide the failures reported beside it.
    if (!hadFailures && duplicatesSkipped == 0) {
        if (foldersImported == 1)
            return QStringLiteral("Folder imported with its structure.");
        if (foldersImported >= 2)
            return QString::number(foldersImported) +
                   QStringLiteral(" folders imported with their structure.");
    }
    // Not tied to hadFailures: duplicates are told even beside failures.
    if (duplicatesSkipped == 1)
        return QStringLiteral("1 file was already in your vault and wasn't added again.");
    if (duplicatesSkipped >= 2)
        return QString::number(duplicatesSkipped) +
               QStringLiteral(" files were already in your vault and weren't added again.");
    return std::nullopt;
}

QString failureText(const QList<Failure>& failures) {
    if (failures.isEmpty())
        return {};
    // Adds up items, not failures: a failed file (1) and a folder that lost 4 items give "5
    // items", followed by two lines.
    std::int64_t items = 0;
    for (const Failure& failure : failures)
        items += failure.items;
    QString text = items == 1 ? QStringLiteral("1 item could not be imported.")
                              : QString::number(items) + QStringLiteral(" items could not be imported.");
    for (const Failure& failure : failures) {
        text += u'\n' + failure.name + QStringLiteral(": ");
        // A reason takes the place of the count and the entries on this line, though the items
        // still count in the total above.
        if (!failure.reason.isEmpty()) {
            text += failure.reason;
            continue;
        }
        text += failure.items == 1
                    ? QStringLiteral("1 item in it could not be imported")
                    : QString::number(failure.items) + QStringLiteral(" items in it could not be imported");
        // For example "Trip: 2 items in it could not be imported (a.jpg, b/c.jpg)."
        text +=
            failure.entries.isEmpty()
                ? QStringLiteral(".")
                : QStringLiteral(" (") + failure.entries.join(QStringLiteral(", ")) + QStringLiteral(").");
    }
    return text;
}

QString abandonedText(const QList<Failure>& failures, const QList<LeftOut>& leftOut) {
    QString text = failureText(failures);
    if (leftOut.isEmpty())
        return text;
    // The blank line separates the two parts, so it is left out when there were no failures.
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    // Counts what was chosen, so a folder is one item whatever it holds.
    text += leftOut.size() == 1
                ? QStringLiteral("The vault was locked before 1 item was imported.")
                : QStringLiteral("The vault was locked before %1 items were imported.").arg(leftOut.size());
    for (const LeftOut& entry : leftOut) {
        text += u'\n' + entry.name;
        if (entry.kept)
            text += QStringLiteral(": kept, and imported when you next unlock the vault.");
    }
    return text;
}

// A count of 0 would read "0 items", so whether there is anything to tell is for the caller to
// check.
QString owedImportedNotice(qsizetype count) {
    return count == 1 ? QStringLiteral("1 item that was waiting to be imported is now in your vault.")
                      : QStringLiteral("%1 items that were waiting to be imported are now in your vault.")
                            .arg(count);
}

} // namespace ImportSummary
