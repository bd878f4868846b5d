#pragma once

#include "ContentProtocol.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <sys/types.h>

class CancellationFlag;
class ContentSource;

// How long each kind of work may take before its helper is killed.
struct ContentTimeLimits {
    static constexpr std::chrono::milliseconds thumbnailLimit{5'000};
    static constexpr std::chrono::milliseconds previewLimit{10'000};
    // A document's text: the base, and as much again for each MiB of a large one (a PDF of many pages).
    static constexpr std::chrono::milliseconds textLimit{10'000};
    static constexpr std::chrono::milliseconds textPerMiBLimit{1'000};
    static constexpr std::chrono::milliseconds textCeilingLimit{120'000};
    static constexpr std::chrono::milliseconds recognitionLimit{60'000};
    static constexpr std::chrono::milliseconds sandboxReportLimit{5'000};

    std::chrono::milliseconds thumbnail = thumbnailLimit;
    std::chrono::milliseconds preview = previewLimit;
    std::chrono::milliseconds text = textLimit;
    std::chrono::milliseconds textPerMiB = textPerMiBLimit;
    std::chrono::milliseconds textCeiling = textCeilingLimit;
    std::chrono::milliseconds recognition = recognitionLimit;
};

// The application's side of one content helper process (dovevar-content): it starts the helper when a
// request needs it, hands it one request at a time, serves the ranges of the item it asks for, and takes its
// answer. The helper runs sandboxed (no files, no sockets, its own memory and CPU limits, none of our
// descriptors or environment), so whatever a hostile file does to a parser happens there, away from the keys.
//
// Every request has a time limit. One that passes it, whose helper dies, or whose helper says something
// broken, kills the helper and fails; the next request starts a fresh helper. abort() ends a running request
// at once, from any thread: a lock or a quit never waits for a parser.
class ContentHelper {
public:
    using TimeLimits = ContentTimeLimits;

    enum class Failure {
        none,
        timedOut,    // past its time limit; the helper was killed
        crashed,     // the helper died while it worked on the request
        brokenReply, // the helper said something that is no answer to the request; it was killed
        unreadable,  // the item's own bytes could not be read for the helper
        couldNotStart,
        stopped, // abort(), or the request's cancellation flag
    };
    struct Outcome {
        std::optional<ContentProtocol::Answer> answer;
        Failure failure = Failure::none;
        // The answer, when it holds the result: none for `nothing` and for every failure.
        const ContentProtocol::Answer* result() const {
            return answer && answer->outcome == ContentProtocol::Answer::Outcome::done ? &*answer : nullptr;
        }
    };

    explicit ContentHelper(QString program, ContentTimeLimits limits = ContentTimeLimits());
    ~ContentHelper(); // kills the helper
    ContentHelper(const ContentHelper&) = delete;
    ContentHelper& operator=(const ContentHelper&) = delete;

    // Runs one request and waits for its outcome. `source` holds the item's bytes (none for a request that
    // reads nothing, such as a page of the document the helper keeps). A request whose `cancelled` flag is
    // set before it starts, or by the time abort() comes, is stopped. Callers on several threads are served
    // one after another.
    Outcome perform(const ContentProtocol::Request& request, ContentSource* source,
                    const CancellationFlag* cancelled = nullptr);

    // Kills the helper at once if a request runs (that request ends as `stopped`); from any thread.
    void abort();

    // The time limit of a request.
    std::chrono::milliseconds timeLimit(const ContentProtocol::Request& request) const;

    // The running helper's process id, 0 when none runs, and whether a request is under way; for tests that
    // watch it.
    pid_t processId() const;
    bool isRunning() const;
    // Helpers started so far; each kill or crash makes the next request start one more.
    int startCount() const;

private:
    bool ensureStarted();
    bool start();
    void kill();
    void retireIfWornOut();
    Failure converse(const ContentProtocol::Request& request, ContentSource* source,
                     std::chrono::steady_clock::time_point deadline, ContentProtocol::Answer& answer);

    const QString program_;
    const TimeLimits limits_;
    // Held for a whole request: one conversation at a time.
    std::mutex requestMutex_;
    // Guards `running_` and the helper's id for abort() and the observers.
    mutable std::mutex stateMutex_;
    bool running_ = false;
    bool abortSignalled_ = false;
    int abortEvent_ = -1;
    int startCount_ = 0;
    pid_t pid_ = 0;
    int requestFd_ = -1;
    int childRequestFd_ = -1; // kept open, so that a write to a dead helper never raises SIGPIPE here
    int answerFd_ = -1;
    // What the helper wrote that is not read as a message yet.
    QByteArray received_;
    int regionFd_ = -1;
    char* region_ = nullptr;
    // Request time since the helper's CPU time was last looked at.
    std::chrono::steady_clock::duration busySinceCheck_{};
};
