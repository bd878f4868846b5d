#pragma once

#include <QWidget>

class QPlainTextEdit;

// A text file's text, selectable, in the monospaced face; above it, when the file goes on past what is
// shown, a line that says so.
class TextPreview : public QWidget {
    Q_OBJECT
public:
    TextPreview(const QString& text, bool cut, QWidget* parent = nullptr);

    QString text() const;
    bool isCut() const { return cut_; }

    static QString cutNotice();

private:
    QPlainTextEdit* view_ = nullptr;
    bool cut_ = false;
};
