#pragma once

#include <QWidget>

class QLabel;

// A sheet's own one-line failure: a warning symbol and the text, small and red. Hidden while there is none.
class InlineError : public QWidget {
    Q_OBJECT
public:
    explicit InlineError(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    void clear();
    QString message() const;

private:
    QLabel* text_;
};
