#pragma once

#include <QSize>
#include <QStringList>

// The main window's sizes. "-uitest-capture-size" opens it (and keeps its visible windows) at the capture
// size for screen captures; the minimum and the resizing stay as in a normal launch.
namespace WindowSize {
inline constexpr QSize normal{960, 700};
inline constexpr QSize capture{1440, 900};
inline constexpr QSize minimumContent{720, 620};

// The capture size when the arguments hold "-uitest-capture-size" as a whole argument, else the normal one.
QSize initial(const QStringList& arguments);
// The same for this process's arguments, read afresh each time.
QSize initial();
} // namespace WindowSize
