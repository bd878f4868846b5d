#include "CountTexts.h"

#include <QCoreApplication>

namespace CountTexts {

QString items(qint64 count) {
    return count == 1 ? QCoreApplication::translate("CountTexts", "1 item")
                      : QCoreApplication::translate("CountTexts", "%1 items").arg(count);
}

} // namespace CountTexts
