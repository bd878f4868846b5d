#pragma once

#include <QString>

#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

// Printing through the application's one printer, whose settings (the margins above all) carry over from one
// job to the next. Tests send the next job to a PDF file instead of showing the print dialog.
class Printing {
public:
    static QPrinter& sharedPrinter();
    // Shows the print dialog and prints the document when it is confirmed; true when it was printed.
    static bool print(QWidget* parent, QTextDocument& document);

    // Test seam: the next job goes to this PDF file without a dialog.
    static void setNextOutputFile(const QString& pdfPath);
};
