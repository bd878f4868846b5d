#pragma once

#include <QObject>
#include <QString>

// In-process notifications that menu commands post and screens observe, by name: the application
// identifier followed by ".newFolder", ".addPhotos" or ".takePhoto". Delivered at once, on the posting
// (main) thread, to whoever is connected at that moment.
class MenuNotifications : public QObject {
    Q_OBJECT
public:
    static MenuNotifications& instance();

    static QString newFolder();
    static QString addPhotos();
    static QString takePhoto();

    static void post(const QString& name);

Q_SIGNALS:
    void posted(const QString& name);

private:
    MenuNotifications() = default;
};
