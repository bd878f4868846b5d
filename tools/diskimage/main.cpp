#include "DiskImageTool.h"

#include "Platform/ProcessHardening.h"

#include <QCoreApplication>

#include <linux/close_range.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // It holds the volume's passphrase.
    ProcessHardening::apply();
    // Descriptors inherited from whoever ran us would pass on to the gocryptfs process that outlives us and
    // keep them open for as long as the volume is mounted.
    ::close_range(3, ~0u, 0);
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return DiskImageTool::run(arguments);
}
