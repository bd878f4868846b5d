/*
 * Leaves the choice of singular or plural to Qt's translation lookup.
 */
#include "CountTexts.h"

#include <QCoreApplication>

namespace CountTexts {

QString items(qint64 count) {
    return QCoreApplication::translate("CountTexts", "%n item(s)", nullptr, int(count));
}

} // namespace CountTexts
