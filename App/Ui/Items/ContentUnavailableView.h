#pragma once

#include <QWidget>

class QLabel;
class TextLabel;

// A symbol above a short message, centred in the space it is given: what a view shows where its content
// could not be had ("Couldn't open this file") or does not exist yet ("No earlier versions yet").
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    // Shows another symbol and title in place.
    void setContent(const QString& symbol, const QString& title);
    QString symbol() const { return symbol_; }
    QString title() const { return title_; }

private:
    QLabel* icon_;
    TextLabel* text_;
    QString symbol_;
    QString title_;
};
