#pragma once

#include "Platform/WorkProgress.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// One running long operation as the screens show it.
struct OperationProgress {
    enum class Kind { import, folderExport, backupExport, restore, integrityCheck };
    Kind kind = Kind::import;
    QString title; // what runs: "Importing", "Exporting", ...
    qint64 done = 0;
    qint64 total = -1; // -1: not known (yet)
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;
    bool cancellable = true;
    bool operator==(const OperationProgress&) const = default;
};

// The records of the operations that run, on the main thread. The work adds to its WorkProgress from the
// work queue; the figures are read and published from here at most every publishInterval, so that a fast
// import of small files never floods the screens. A start or an end is published at once.
class OperationTracker : public QObject {
    Q_OBJECT
public:
    static constexpr int publishInterval = 100; // ms

    // `observer` watches the checkpoints of every operation's cancel request (see WorkProgress).
    explicit OperationTracker(CancellationFlag::Observer observer = {}, QObject* parent = nullptr);

    // What an operation carries to its work and back to its end. An end of an operation that clear() or a
    // newer operation of its kind has replaced ends nothing.
    struct Handle {
        quint64 id = 0;
        std::shared_ptr<WorkProgress> progress;
    };
    Handle begin(OperationProgress::Kind kind, const QString& title);
    void end(const Handle& handle);
    // Asks the running operation of `kind` to stop; false when none runs or it is past its point of no
    // return.
    bool cancel(OperationProgress::Kind kind);
    // A lock: every record ends (the lock's own flag stops the work).
    void clear();

    const QList<OperationProgress>& operations() const { return published_; }
    std::optional<OperationProgress> operation(OperationProgress::Kind kind) const;

Q_SIGNALS:
    void changed();

private:
    struct Running {
        quint64 id = 0;
        OperationProgress::Kind kind = OperationProgress::Kind::import;
        QString title;
        std::shared_ptr<WorkProgress> progress;
    };
    void publish();

    QList<Running> running_;
    QList<OperationProgress> published_;
    QTimer timer_;
    const CancellationFlag::Observer observer_;
    quint64 nextId_ = 1;
};
