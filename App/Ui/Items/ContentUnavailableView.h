#pragma once

#include <QWidget>

// A symbol above a short message, centred in the space it is given: what a view shows where its content
// could not be had ("Couldn't open this file") or does not exist yet ("No earlier versions yet").
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const { return title_; }

private:
    QString symbol_;
    QString title_;
};
