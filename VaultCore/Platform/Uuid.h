#pragma once

#include <QString>

// Ids in the stored records are UUIDs in the upper-case 36-character form (8-4-4-4-12 hexadecimal digits).
namespace Uuid {
QString make();
// True for exactly the form make() returns; ids of this form are safe as file names.
bool isCanonical(QStringView text);
} // namespace Uuid
