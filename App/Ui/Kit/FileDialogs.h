#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

// The application's file choices. Each shows the desktop's own dialog (through its portal where one runs;
// Qt's where the desktop offers none) modally through ModalSession, and answers the chosen path, or nothing
// when cancelled or ended by a lock. Choosing files and folders together is Qt's own dialog: no desktop
// dialog offers it. Tests queue answers instead: while an answer is queued no dialog is shown and the request
// is recorded.
class FileDialogs {
public:
    struct Request {
        enum class Kind { saveFile, openFile, openFiles, directory, filesAndFolders };
        Kind kind = Kind::openFile;
        QString message;
        QString suggestedName;
        // Name filters as Qt spells them ("Text files (*.txt)"); empty for any file.
        QStringList nameFilters;
        // The accepting button's title; empty for the dialog's own.
        QString acceptLabel;
    };

    static std::optional<QString> saveFileName(QWidget* parent, const QString& message,
                                               const QString& suggestedName,
                                               const QStringList& nameFilters = {});
    static std::optional<QString> openFileName(QWidget* parent, const QString& message,
                                               const QStringList& nameFilters = {});
    static QStringList openFileNames(QWidget* parent, const QString& message,
                                     const QStringList& nameFilters = {});
    static std::optional<QString> existingDirectory(QWidget* parent, const QString& message,
                                                    const QString& acceptLabel = {});
    // Several files and folders at once (FilesAndFoldersDialog); empty when cancelled.
    static QStringList filesAndFolders(QWidget* parent, const QString& message);
    // Runs a file dialog the caller has set up (made on the heap, taken over here) and answers what was
    // chosen; empty when cancelled or ended by a lock. The seam's answers do not reach it.
    static QStringList choose(QFileDialog* dialog);

    // Test seam. A queued nullopt answers "cancelled"; a path list answers openFileNames and filesAndFolders
    // (a single path answers the others).
    static void setNextAnswer(std::optional<QString> path);
    static void setNextAnswers(const QStringList& paths);
    static void clearAnswers();
    static bool hasQueuedAnswer();
    // The requests answered from the queue, oldest first.
    static QList<Request> answeredRequests();
};
