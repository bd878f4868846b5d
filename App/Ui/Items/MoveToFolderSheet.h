#pragma once

#include "Sheet.h"

#include "Records/LibraryRecords.h"

#include <QList>

#include <functional>
#include <optional>

class ActionButton;
class QListWidget;

// Asks where to move one or more entries: a "Home" row (the top level) first, then the given folders by
// their path labels in a case-insensitive order of the user's language. Home is chosen when the sheet opens.
// "Move" hands the chosen folder id (none for Home) to `onMove` and closes; "Cancel" only closes.
class MoveToFolderSheet : public Sheet {
    Q_OBJECT
public:
    using PathFor = std::function<QString(const std::optional<QString>& folderId)>;
    using OnMove = std::function<void(const std::optional<QString>& folderId)>;

    MoveToFolderSheet(qsizetype itemCount, const QList<VaultFolder>& folders, const PathFor& pathFor,
                      OnMove onMove, QWidget* parent);

    static QString title(qsizetype itemCount);
    QListWidget* destinations() const { return list_; }
    ActionButton* moveButton() const { return move_; }
    // The labels as listed, Home first.
    QStringList labels() const;
    // The destination chosen now: none for Home.
    std::optional<QString> chosen() const;

private:
    QListWidget* list_ = nullptr;
    ActionButton* move_ = nullptr;
    OnMove onMove_;
};
