#include "ImportSummary.h"

namespace ImportSummary {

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
    std::int64_t items = 0;
    for (const Failure& failure : failures)
        items += failure.items;
    QString text = items == 1 ? QStringLiteral("1 item could not be imported.")
                              : QString::number(items) + QStringLiteral(" items could not be imported.");
    for (const Failure& failure : failures) {
        text += u'\n' + failure.name + QStringLiteral(": ");
        if (!failure.reason.isEmpty())
            text += failure.reason;
        else if (failure.items == 1)
            text += QStringLiteral("1 item in it could not be imported.");
        else
            text += QString::number(failure.items) + QStringLiteral(" items in it could not be imported.");
    }
    return text;
}

} // namespace ImportSummary
