/*
 * Looks for the Qt Test library among the loaded shared objects, once, and keeps the answer for
 * the life of the process.
 */
#include "TestProcess.h"

#include <link.h>

#include <cstring>

namespace TestProcess {

namespace {
int findTestLibrary(dl_phdr_info* info, size_t, void* found) {
    if (info->dlpi_name && std::strstr(info->dlpi_name, "libQt6Test.so")) {
        *static_cast<bool*>(found) = true;
        // A nonzero result ends the iteration.
        return 1;
    }
    return 0;
}
} // namespace

bool isUnitTestProcess() {
    static const bool loaded = [] {
        bool found = false;
        dl_iterate_phdr(findTestLibrary, &found);
        return found;
    }();
    return loaded;
}

} // namespace TestProcess
