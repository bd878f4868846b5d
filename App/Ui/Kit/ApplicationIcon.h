#pragma once

#include <QIcon>

namespace ApplicationIcon {

// The application's icon: the installed theme icon "org.dovevar.Dovevar", else the same drawing built in.
QIcon icon();

} // namespace ApplicationIcon
