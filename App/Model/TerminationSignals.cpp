/*
 * Carries a process signal from its handler through a non-blocking pipe to a socket notifier,
 * whose slot emits it as an ordinary Qt signal.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// File-level because the handler receives nothing but the signal number; both ends stay open after
// destruction, so a later instance reuses them.
int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(pipeFds[1], &byte, 1);
    (void)written;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (const int number : kSignals)
        ::signal(number, SIG_DFL);
}

void TerminationSignals::readPipe() {
    unsigned char byte = 0;
    // Reads until the pipe is empty, so several waiting bytes give one emission each, 15 for
    // SIGTERM say.
    while (::read(pipeFds[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}
