#include "ContentHelpers.h"

#include "Platform/AppIdentifier.h"

ContentHelpers::ContentHelpers(const QString& program, ContentTimeLimits limits)
    : queueHelper_(std::make_shared<ContentHelper>(program, limits)),
      sideHelper_(std::make_shared<ContentHelper>(program, limits)),
      cancellation_(std::make_shared<CancellationFlag>()),
      sideQueue_(appIdentifier() + QStringLiteral(".content")) {}

ContentHelpers::~ContentHelpers() {
    stop();
    sideQueue_.stop();
}

void ContentHelpers::resume() {
    if (cancellation_->isCancelled())
        cancellation_ = std::make_shared<CancellationFlag>();
}

void ContentHelpers::stop() {
    // The flag first: a request that starts after it sees it; one already running is ended by the abort.
    cancellation_->cancel();
    queueHelper_->abort();
    sideHelper_->abort();
}
