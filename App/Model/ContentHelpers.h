#pragma once

#include "WorkQueue.h"

#include "ContentHelper.h"
#include "Platform/CancellationFlag.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <type_traits>

// The model's two content helper processes, through which every file from outside is parsed (never in this
// process, which holds the keys). One serves the jobs of the work queue that need the vault as they parse
// (indexing reads, thumbnails of stored items, video frames read record by record); the other has a thread
// of its own for parsing that needs no vault (the detail view's previews, an imported photograph's thumbnail
// from the bytes the import read), so that neither waits behind the other.
//
// Each open vault has its own cancellation flag, which every parsing job takes when it is queued. Closing
// the vault (a lock, an erase, the end of the process) raises it and ends a running request at once: no lock
// or quit ever waits for a parser, and jobs queued before the lock do nothing.
class ContentHelpers {
public:
    ContentHelpers(const QString& program, ContentTimeLimits limits);
    ~ContentHelpers();
    ContentHelpers(const ContentHelpers&) = delete;
    ContentHelpers& operator=(const ContentHelpers&) = delete;

    // The helper of the work queue's jobs; used from the work queue only.
    const std::shared_ptr<ContentHelper>& queueHelper() const { return queueHelper_; }
    // The helper of the side thread; for tests that watch it.
    const std::shared_ptr<ContentHelper>& sideHelper() const { return sideHelper_; }
    // The flag of the open vault's parsing, for jobs to take when they are queued.
    const std::shared_ptr<CancellationFlag>& cancellation() const { return cancellation_; }

    // Runs `work` (taking the side helper and the flag) on the side thread; the future holds what it gives.
    template <class Work>
    QFuture<std::invoke_result_t<Work&, ContentHelper&, const CancellationFlag&>> run(Work work) {
        return sideQueue_.run([helper = sideHelper_, flag = cancellation_, work = std::move(work)]() mutable {
            return work(*helper, *flag);
        });
    }

    // A vault was opened: parsing starts afresh.
    void resume();
    // The vault is closing: every running request ends now and every queued one does nothing.
    void stop();

private:
    std::shared_ptr<ContentHelper> queueHelper_;
    std::shared_ptr<ContentHelper> sideHelper_;
    std::shared_ptr<CancellationFlag> cancellation_;
    WorkQueue sideQueue_;
};
