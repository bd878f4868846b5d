/*
 * Picks the main window's opening size from the launch arguments.
 */
#include "WindowSize.h"

#include "TestMode.h"

namespace WindowSize {

QSize initial(const QStringList& arguments) {
    return TestMode::isFlagSet(TestMode::captureSizeFlag, arguments) ? capture : normal;
}

QSize initial() {
    return initial(TestMode::processArguments());
}

} // namespace WindowSize
