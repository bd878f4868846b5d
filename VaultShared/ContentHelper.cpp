#include "ContentHelper.h"

#include "ContentSource.h"
#include "ImageTextExtractor.h"
#include "Platform/CancellationFlag.h"
#include "ThumbnailFactory.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ContentProtocol::Answer;
using ContentProtocol::Request;
using ContentProtocol::Work;
using Clock = std::chrono::steady_clock;

namespace {

// CPU seconds a helper may have used before it is replaced: its limit, less more than any request may take.
constexpr long retirementCpuSeconds = ContentProtocol::helperCpuSeconds - 600;
// How long the reader of an answer keeps looking before it sleeps until the answer comes.
constexpr auto answerSpin = std::chrono::microseconds(50);
// Request time after which the helper's CPU time is looked at again.
constexpr auto cpuCheckInterval = std::chrono::seconds(10);

void closeQuietly(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int remainingMilliseconds(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// The helper's environment: fixed, and nothing of ours (no session bus address, no keyring socket).
std::vector<QByteArray> helperEnvironment() {
    std::vector<QByteArray> environment{"LC_ALL=C.UTF-8"};
#ifdef DOVEVAR_SANITIZED
    // The sanitizers' own settings, so that a helper built with them reports as the tests expect.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            environment.push_back(QByteArray(name) + '=' + value);
    }
#endif
    return environment;
}

// The CPU time, in seconds, that process `pid` has used; -1 when it cannot be read.
long cpuSecondsOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    if (fields.size() < 13)
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (fields[11].toLong() + fields[12].toLong()) / ticks : -1;
}

} // namespace

ContentHelper::ContentHelper(QString program, TimeLimits limits)
    : program_(std::move(program)), limits_(limits) {
    abortEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ContentHelper::~ContentHelper() {
    kill();
    if (region_)
        ::munmap(region_, std::size_t(ContentProtocol::regionSize));
    closeQuietly(regionFd_);
    closeQuietly(abortEvent_);
}

std::chrono::milliseconds ContentHelper::timeLimit(const Request& request) const {
    switch (request.work) {
    case Work::thumbnail:
        return limits_.thumbnail;
    case Work::previewImage:
    case Work::pdfPage:
        return limits_.preview;
    case Work::extractText:
    case Work::richText:
    case Work::pdfLayout: {
        const qint64 mebibytes = request.sourceSize >> 20;
        return std::min(limits_.textCeiling,
                        std::chrono::milliseconds(limits_.text + limits_.textPerMiB * mebibytes));
    }
    case Work::recognizeText:
        return limits_.recognition;
    case Work::sandboxReport:
        return ContentTimeLimits::sandboxReportLimit;
    }
    return limits_.thumbnail;
}

pid_t ContentHelper::processId() const {
    std::lock_guard lock(stateMutex_);
    return pid_;
}

bool ContentHelper::isRunning() const {
    std::lock_guard lock(stateMutex_);
    return running_;
}

int ContentHelper::startCount() const {
    std::lock_guard lock(stateMutex_);
    return startCount_;
}

void ContentHelper::abort() {
    std::lock_guard lock(stateMutex_);
    if (running_ && abortEvent_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(abortEvent_, &one, sizeof one);
        abortSignalled_ = true;
    }
}

bool ContentHelper::start() {
    if (!region_) {
        regionFd_ = ::memfd_create("dovevar-content", MFD_CLOEXEC);
        if (regionFd_ < 0 || ::ftruncate(regionFd_, ContentProtocol::regionSize) != 0)
            return false;
        void* mapped = ::mmap(nullptr, std::size_t(ContentProtocol::regionSize), PROT_READ | PROT_WRITE,
                              MAP_SHARED, regionFd_, 0);
        if (mapped == MAP_FAILED)
            return false;
        region_ = static_cast<char*>(mapped);
    }
    int requests[2] = {-1, -1};
    int answers[2] = {-1, -1};
    if (::pipe2(requests, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        closeQuietly(requests[0]);
        closeQuietly(requests[1]);
        return false;
    }
#ifdef DOVEVAR_SANITIZED
    const int errorFd = STDERR_FILENO;
#else
    const int errorFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
    // The helper gets four descriptors and nothing else of ours: its requests, its answers, standard error
    // and the shared region.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answers[1], STDOUT_FILENO);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, regionFd_, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(program_);
    const QByteArray parent = QByteArray::number(::getpid());
    const QByteArray model = QFile::encodeName(ImageTextExtractor::modelFolder());
    std::vector<char*> arguments{const_cast<char*>(path.constData()),   const_cast<char*>("--parent"),
                                 const_cast<char*>(parent.constData()), const_cast<char*>("--model"),
                                 const_cast<char*>(model.constData()),  nullptr};
    const std::vector<QByteArray> environment = helperEnvironment();
    std::vector<char*> environmentPointers;
    for (const QByteArray& entry : environment)
        environmentPointers.push_back(const_cast<char*>(entry.constData()));
    environmentPointers.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments.data(),
                                      environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
#ifndef DOVEVAR_SANITIZED
    if (errorFd >= 0)
        ::close(errorFd);
#endif
    closeQuietly(answers[1]);
    if (spawned != 0) {
        closeQuietly(requests[0]);
        closeQuietly(requests[1]);
        closeQuietly(answers[0]);
        return false;
    }
    ::fcntl(answers[0], F_SETFL, O_NONBLOCK);
    ::fcntl(requests[1], F_SETFL, O_NONBLOCK);
    std::lock_guard lock(stateMutex_);
    pid_ = pid;
    ++startCount_;
    requestFd_ = requests[1];
    childRequestFd_ = requests[0];
    answerFd_ = answers[0];
    busySinceCheck_ = {};
    return true;
}

void ContentHelper::kill() {
    pid_t pid;
    {
        std::lock_guard lock(stateMutex_);
        pid = std::exchange(pid_, 0);
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeQuietly(requestFd_);
    closeQuietly(childRequestFd_);
    closeQuietly(answerFd_);
    received_.clear();
}

bool ContentHelper::ensureStarted() {
    pid_t pid;
    {
        std::lock_guard lock(stateMutex_);
        pid = pid_;
    }
    // A helper that died between requests (the thread that started it ended, say) is simply replaced: no
    // request of anyone's was under way.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0)
        return true;
    if (pid > 0) {
        std::lock_guard lock(stateMutex_);
        pid_ = 0;
    }
    kill();
    return start();
}

void ContentHelper::retireIfWornOut() {
    if (busySinceCheck_ < cpuCheckInterval)
        return;
    busySinceCheck_ = {};
    const long used = cpuSecondsOf(processId());
    if (used >= retirementCpuSeconds)
        kill();
}

ContentHelper::Outcome ContentHelper::perform(const Request& request, ContentSource* source,
                                              const CancellationFlag* cancelled) {
    std::lock_guard serial(requestMutex_);
    Outcome outcome;
    {
        std::lock_guard lock(stateMutex_);
        if (cancelled && cancelled->isCancelled()) {
            outcome.failure = Failure::stopped;
            return outcome;
        }
        running_ = true;
    }
    const auto started = Clock::now();
    retireIfWornOut();
    if (!ensureStarted()) {
        kill();
        outcome.failure = Failure::couldNotStart;
    } else {
        // A document's limit grows with its size, which only the source knows.
        Request sized = request;
        sized.sourceSize = source ? source->size() : 0;
        Answer answer;
        outcome.failure = converse(sized, source, started + timeLimit(sized), answer);
        if (outcome.failure == Failure::none)
            outcome.answer = std::move(answer);
        else if (outcome.failure != Failure::unreadable)
            kill();
    }
    busySinceCheck_ += Clock::now() - started;
    std::lock_guard lock(stateMutex_);
    running_ = false;
    // An abort that came after the request ended is for no one.
    if (std::exchange(abortSignalled_, false)) {
        std::uint64_t pending;
        (void)!::read(abortEvent_, &pending, sizeof pending);
    }
    return outcome;
}

namespace {

// Waits until `fd` is ready (none), the deadline passes (timedOut) or an abort comes (stopped).
// How much of the item goes into the region with the request. A video's picture needs its header and a frame
// or two, which the helper asks for range by range: a large video is not read whole (from a vault, decrypted)
// for one thumbnail. The other work reads its file whole anyway.
qint64 firstWindow(const Request& request) {
    constexpr qint64 videoWindow = qint64(4) << 20;
    const bool video = request.work == Work::thumbnail && ThumbnailFactory::isVideo(request.typeIdentifier);
    return video ? videoWindow : ContentProtocol::regionSize;
}

ContentHelper::Failure waitFor(int fd, short events, int abortEvent, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {abortEvent, POLLIN, 0}};
        const int n = ::poll(fds, 2, remainingMilliseconds(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[1].revents & POLLIN)
            return ContentHelper::Failure::stopped;
        if (n > 0)
            return ContentHelper::Failure::none;
        if (n == 0 || Clock::now() >= deadline)
            return ContentHelper::Failure::timedOut;
    }
}

} // namespace

ContentHelper::Failure ContentHelper::converse(const Request& asked, ContentSource* source,
                                               Clock::time_point deadline, Answer& answer) {
    Request request = asked;
    request.windowLength = std::min(request.sourceSize, firstWindow(request));
    if (request.windowLength > 0 && !source->read(0, request.windowLength, region_))
        return Failure::unreadable;

    const auto send = [&](const QByteArray& body) -> Failure {
        const QByteArray message = ContentProtocol::framed(body);
        qsizetype sent = 0;
        while (sent < message.size()) {
            const ssize_t n =
                ::write(requestFd_, message.constData() + sent, std::size_t(message.size() - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return Failure::crashed;
            if (const Failure failure = waitFor(requestFd_, POLLOUT, abortEvent_, deadline);
                failure != Failure::none)
                return failure;
        }
        return Failure::none;
    };
    // The helper's next message, read in as large pieces as it wrote them.
    Clock::time_point spinUntil;
    const auto receive = [&](QByteArray& body) -> Failure {
        for (;;) {
            switch (ContentProtocol::takeMessage(received_, body)) {
            case ContentProtocol::Taken::message:
                return Failure::none;
            case ContentProtocol::Taken::broken:
                return Failure::brokenReply;
            case ContentProtocol::Taken::incomplete:
                break;
            }
            char piece[4096];
            const ssize_t n = ::read(answerFd_, piece, sizeof piece);
            if (n > 0) {
                received_.append(piece, n);
                continue;
            }
            if (n == 0)
                return Failure::crashed; // the helper is gone
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return Failure::crashed;
            // Most answers come within microseconds: looking again for a moment spares the sleep and the
            // wake-up that waiting costs, which would be most of a small document's time.
            if (Clock::now() < spinUntil)
                continue;
            if (const Failure failure = waitFor(answerFd_, POLLIN, abortEvent_, deadline);
                failure != Failure::none)
                return failure;
        }
    };

    if (const Failure failure = send(ContentProtocol::requestMessage(request)); failure != Failure::none)
        return failure;
    spinUntil = Clock::now() + answerSpin;
    const QByteArrayView region(region_, ContentProtocol::regionSize);
    QByteArray body;
    for (;;) {
        if (const Failure failure = receive(body); failure != Failure::none)
            return failure;
        std::optional<ContentProtocol::HelperMessage> message =
            ContentProtocol::readHelperMessage(body, region, request);
        if (!message)
            return Failure::brokenReply;
        if (message->answer) {
            answer = std::move(*message->answer);
            return Failure::none;
        }
        const ContentProtocol::ReadRequest read = *message->read;
        ContentProtocol::ReadReply reply{read.offset, read.length, false};
        reply.failed = !source->read(read.offset, read.length, region_);
        if (const Failure failure = send(ContentProtocol::readReplyMessage(reply)); failure != Failure::none)
            return failure;
    }
}
