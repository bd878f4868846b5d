/*
 * Prints a text document, either once the user confirms the print dialog or straight to a PDF file
 * when a path is waiting. Both routes share one static printer, so choices made in the dialog last
 * into later jobs. The waiting path is used up by the job that takes it.
 */
#include "Printing.h"

#include "ModalSession.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include <utility>

namespace {
QString& nextOutputFile() {
    static QString path;
    return path;
}
} // namespace

QPrinter& Printing::sharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

bool Printing::print(QWidget* parent, QTextDocument& document) {
    QPrinter& printer = sharedPrinter();
    if (!nextOutputFile().isEmpty()) {
        const QString path = std::exchange(nextOutputFile(), QString());
        const auto previousFormat = printer.outputFormat();
        const QString previousFile = printer.outputFileName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        document.print(&printer);
        // The format is restored last, because setting a file name can itself switch the output
        // format.
        printer.setOutputFileName(previousFile);
        printer.setOutputFormat(previousFormat);
        return true;
    }
    const bool confirmed =
        ModalSession::run(new QPrintDialog(&printer, parent), [](QPrintDialog&, int result) {
            return result == QDialog::Accepted;
        }).value_or(false);
    if (confirmed)
        document.print(&printer);
    return confirmed;
}

void Printing::setNextOutputFile(const QString& pdfPath) {
    nextOutputFile() = pdfPath;
}
