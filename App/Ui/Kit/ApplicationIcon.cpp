/*
 * QIcon::fromTheme falls back to the SVG in the program's resources when the icon theme has no
 * such name.
 */
#include "ApplicationIcon.h"

namespace ApplicationIcon {

QIcon icon() {
    return QIcon::fromTheme(QStringLiteral("org.dovevar.Dovevar"),
                            QIcon(QStringLiteral(":/icons/org.dovevar.Dovevar.svg")));
}

} // namespace ApplicationIcon
