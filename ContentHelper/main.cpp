// dovevar-content: the sandboxed helper that parses the files the vault holds (documents, images, videos,
// PDFs) for the application, one request at a time, over the pipes and the shared region it was started
// with. It never holds a key; it opens no file and no socket once it has loaded its parsers.

#include "ContentWorker.h"
#include "HelperChannel.h"
#include "Sandbox.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int regionDescriptor = 3;

// What the sandbox refuses, tried from inside it, and the names of the environment it was given.
ContentProtocol::Answer sandboxReport() {
    ContentProtocol::Answer answer;
    answer.outcome = ContentProtocol::Answer::Outcome::done;
    answer.payload = ContentProtocol::Answer::Payload::report;
    const int file = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    answer.report.openError = file < 0 ? errno : 0;
    if (file >= 0)
        ::close(file);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    answer.report.socketError = socket < 0 ? errno : 0;
    if (socket >= 0)
        ::close(socket);
    answer.report.dumpable = ::prctl(PR_GET_DUMPABLE) != 0;
    for (char** entry = environ; entry && *entry; ++entry)
        answer.report.environment.append(QString::fromLocal8Bit(*entry).section(u'=', 0, 0));
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0)
            answer.report.descriptors.append(fd);
    }
    return answer;
}

QByteArray argument(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // Ends with the application, whatever a parser is doing at the time.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (QByteArray::number(::getppid()) != argument(argc, argv, "--parent"))
        return 1;
    Sandbox::closeDescriptorsFrom(regionDescriptor + 1);
    // The pipes move out of the way of the standard streams, which some libraries write to on their own.
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, regionDescriptor + 1);
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, regionDescriptor + 1);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || output < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
        ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    ::close(nothing);
    void* region = ::mmap(nullptr, std::size_t(ContentProtocol::regionSize), PROT_READ | PROT_WRITE,
                          MAP_SHARED, regionDescriptor, 0);
    if (region == MAP_FAILED)
        return 1;

    // What Qt's readers say about a broken file is of no use to anyone.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ContentWorker::prepareProcess(QFile::decodeName(argument(argc, argv, "--model")));
    if (!Sandbox::enter())
        return 1;

    HelperChannel channel(input, output, static_cast<char*>(region));
    ContentWorker worker;
    for (;;) {
        const std::optional<QByteArray> message = channel.receive();
        if (!message)
            break;
        const std::optional<ContentProtocol::Request> request = ContentProtocol::readRequest(*message);
        if (!request)
            break;
        ContentProtocol::Answer answer;
        if (request->work == ContentProtocol::Work::sandboxReport) {
            answer = sandboxReport();
        } else {
            RemoteSource source(channel, request->sourceSize, request->windowLength);
            answer = worker.perform(*request, source);
            if (source.broken())
                break;
        }
        if (!channel.send(ContentProtocol::answerMessage(answer, channel.region())))
            break;
    }
    // Straight out: nothing the parsers left behind is worth tearing down.
    std::_Exit(0);
}
