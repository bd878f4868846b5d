/*
 * Posting emits one signal on a single shared object, and observers tell the commands apart by
 * comparing names.
 */
#include "MenuNotifications.h"

#include "Platform/AppIdentifier.h"

MenuNotifications& MenuNotifications::instance() {
    // Created on first use and kept until the process ends, so connections to it stay valid
    // between posts.
    static MenuNotifications notifications;
    return notifications;
}

QString MenuNotifications::newFolder() {
    static const QString name = appIdentifier() + QStringLiteral(".newFolder");
    return name;
}

QString MenuNotifications::addPhotos() {
    static const QString name = appIdentifier() + QStringLiteral(".addPhotos");
    return name;
}

QString MenuNotifications::takePhoto() {
    static const QString name = appIdentifier() + QStringLiteral(".takePhoto");
    return name;
}

void MenuNotifications::post(const QString& name) {
    Q_EMIT instance().posted(name);
}
