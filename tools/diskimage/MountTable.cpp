/*
 * Finds out from the kernel's mount table what is mounted at a path. Paths go through
 * canonicalMountPath first, because find compares them byte for byte with the table's resolved
 * ones.
 */
#include "MountTable.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Mount points in mountinfo escape space, tab, newline and backslash as three octal digits.
QByteArray unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A first digit of 0 to 3 keeps the value within one byte. "\040" becomes 32, a space.
        // Decoded text is not scanned again, so "\134040" yields a backslash and "040".
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

} // namespace

namespace MountTable {

std::optional<Entry> find(const QString& mountPoint) {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = QFile::encodeName(mountPoint);
    std::optional<Entry> found;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // The search starts at 6, past the fixed fields, because the number of optional fields
        // before the dash varies.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 6 || separator < 6 || separator + 1 >= fields.size())
            continue;
        if (unescape(fields[4]) != wanted)
            continue;
        // No early exit: a later line for the same path replaces an earlier one.
        found = Entry{QString::fromLatin1(fields[2]), QString::fromUtf8(unescape(fields[separator + 1]))};
    }
    return found;
}

QString canonicalMountPath(const QString& path) {
    const QFileInfo info(path);
    const QString whole = info.canonicalFilePath();
    if (!whole.isEmpty())
        return whole;
    // Reached when the whole path can't be resolved. With /a a link to /b, "/a/vol" becomes
    // "/b/vol".
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return info.absoluteFilePath();
    return folder == QLatin1String("/") ? folder + info.fileName()
                                        : folder + QLatin1Char('/') + info.fileName();
}

} // namespace MountTable
