/*
 * Each public chooser packs its arguments into a Request and hands it to run() or runSingle().
 * These first look for a queued answer and only without one build a dialog, which choose() shows
 * and waits for. The queue and the record of answered requests are shared by the whole process and
 * not locked, so calls belong on one thread. Answers are used in the order they were queued,
 * whatever kind of request comes next.
 */
#include "FileDialogs.h"

#include "FilesAndFoldersDialog.h"
#include "ModalSession.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <deque>
#include <variant>

namespace {

using Answer = std::variant<std::optional<QString>, QStringList>;

std::deque<Answer>& queue() {
    static std::deque<Answer> answers;
    return answers;
}

QList<FileDialogs::Request>& answered() {
    static QList<FileDialogs::Request> requests;
    return requests;
}

// The outer optional tells whether an answer was queued at all. A queued "cancelled" is a present
// Answer holding an empty optional, so it still suppresses the dialog.
std::optional<Answer> takeAnswer(const FileDialogs::Request& request) {
    if (queue().empty())
        return std::nullopt;
    Answer answer = queue().front();
    queue().pop_front();
    answered().append(request);
    return answer;
}

// Brings both kinds of answer to a list: a single path becomes a list of one, and a cancelled
// choice an empty list.
QStringList pathsOf(const Answer& answer) {
    if (const auto* list = std::get_if<QStringList>(&answer))
        return *list;
    const auto& single = std::get<std::optional<QString>>(answer);
    return single ? QStringList{*single} : QStringList{};
}

// A queued list can also answer a request for a single path; its first entry counts and the rest
// are dropped.
std::optional<QString> firstOf(const Answer& answer) {
    const QStringList paths = pathsOf(answer);
    if (paths.isEmpty())
        return std::nullopt;
    return paths.front();
}

// The documents folder may be configured without existing on disk; the home folder then takes its
// place.
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

// The desktop's dialog where it offers one. The message goes into the title: a desktop's dialog has no other
// place for it.
QFileDialog* makeDialog(QWidget* parent, const FileDialogs::Request& request) {
    auto* dialog = new QFileDialog(parent, request.message, startFolder());
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    switch (request.kind) {
    case FileDialogs::Request::Kind::saveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Puts the suggested name into the name field; the file need not exist, as the mode is
        // AnyFile.
        dialog->selectFile(request.suggestedName);
        // A name typed without an ending gets the suggested one, as the filter promises.
        if (const QString suffix = QFileInfo(request.suggestedName).suffix(); !suffix.isEmpty())
            dialog->setDefaultSuffix(suffix);
        break;
    case FileDialogs::Request::Kind::openFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogs::Request::Kind::openFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogs::Request::Kind::directory:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        break;
    case FileDialogs::Request::Kind::filesAndFolders:
        break; // a dialog of its own (run below)
    }
    return dialog;
}

// The files-and-folders request is sent to its own dialog class before makeDialog() is reached, so
// the case for it there does no setup.
QStringList run(QWidget* parent, const FileDialogs::Request& request) {
    if (auto answer = takeAnswer(request))
        return pathsOf(*answer);
    if (request.kind == FileDialogs::Request::Kind::filesAndFolders)
        return FileDialogs::choose(new FilesAndFoldersDialog(parent, request.message, startFolder()));
    return FileDialogs::choose(makeDialog(parent, request));
}

// Takes the queued answer itself, so that a list is cut to its first path. When the queue is
// empty, run() finds it empty too and goes on to the dialog; one request therefore never uses up
// two answers.
std::optional<QString> runSingle(QWidget* parent, const FileDialogs::Request& request) {
    if (auto answer = takeAnswer(request))
        return firstOf(*answer);
    const QStringList chosen = run(parent, request);
    // An empty path counts as cancelled, so callers that get a value from the dialog get a path
    // with text in it.
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return chosen.front();
}

} // namespace

std::optional<QString> FileDialogs::saveFileName(QWidget* parent, const QString& message,
                                                 const QString& suggestedName,
                                                 const QStringList& nameFilters) {
    return runSingle(parent, {Request::Kind::saveFile, message, suggestedName, nameFilters, {}});
}

std::optional<QString> FileDialogs::openFileName(QWidget* parent, const QString& message,
                                                 const QStringList& nameFilters) {
    return runSingle(parent, {Request::Kind::openFile, message, {}, nameFilters, {}});
}

QStringList FileDialogs::openFileNames(QWidget* parent, const QString& message,
                                       const QStringList& nameFilters) {
    return run(parent, {Request::Kind::openFiles, message, {}, nameFilters, {}});
}

std::optional<QString> FileDialogs::existingDirectory(QWidget* parent, const QString& message,
                                                      const QString& acceptLabel) {
    return runSingle(parent, {Request::Kind::directory, message, {}, {}, acceptLabel});
}

QStringList FileDialogs::filesAndFolders(QWidget* parent, const QString& message) {
    return run(parent, {Request::Kind::filesAndFolders, message, {}, {}, {}});
}

// The selection is read inside the callback, while the dialog is still at hand. A rejected dialog
// gives an empty list there, and a session that ends without a result gives the same through
// value_or, so callers cannot tell the two apart.
QStringList FileDialogs::choose(QFileDialog* dialog) {
    return ModalSession::run(dialog,
                             [](QFileDialog& shown, int result) {
                                 return result == QDialog::Accepted ? shown.selectedFiles() : QStringList();
                             })
        .value_or(QStringList());
}

// Answers add up: each call serves one later request, and an unused one stays queued for the next
// chooser until clearAnswers().
void FileDialogs::setNextAnswer(std::optional<QString> path) {
    queue().emplace_back(std::move(path));
}

void FileDialogs::setNextAnswers(const QStringList& paths) {
    queue().emplace_back(paths);
}

// Clears the record along with the queue, so that one test's requests do not show up in the next.
void FileDialogs::clearAnswers() {
    queue().clear();
    answered().clear();
}

bool FileDialogs::hasQueuedAnswer() {
    return !queue().empty();
}

QList<FileDialogs::Request> FileDialogs::answeredRequests() {
    return answered();
}
