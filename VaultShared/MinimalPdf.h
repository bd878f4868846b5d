#pragma once

#include <QByteArray>
#include <QList>

namespace MinimalPdf {

// A PDF file of `objects`, numbered from 1 in their order with the first as its catalog, and the
// cross-reference table a reader needs to load it. Inline, so that the fixture maker has it without linking
// the shared services.
inline QByteArray document(const QList<QByteArray>& objects) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    const QByteArray count = QByteArray::number(objects.size() + 1);
    pdf += "xref\n0 " + count + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + count + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) +
           "\n%%EOF\n";
    return pdf;
}

} // namespace MinimalPdf
