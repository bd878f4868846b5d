/*
 * Puts a secret on the clipboard and takes it off again after a delay or at quit, if it is still
 * there. put() keeps a digest and starts the timer; clearIfUnchanged() compares that digest with
 * the current text's. An empty digest means nothing is pending.
 */
#include "SecretClipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace {
QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

SecretClipboard& SecretClipboard::instance() {
    // The application object deletes the instance as its child; the QPointer then turns null
    // instead of dangling.
    static QPointer<SecretClipboard> shared;
    if (!shared)
        shared = new SecretClipboard(QCoreApplication::instance());
    return *shared;
}

SecretClipboard::SecretClipboard(QObject* parent) : QObject(parent) {
    clearTimer_.setSingleShot(true);
    clearTimer_.setInterval(defaultClearDelay);
    connect(&clearTimer_, &QTimer::timeout, this, &SecretClipboard::clearIfUnchanged);
    // Quitting would otherwise hand the secret to a clipboard manager that keeps it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &SecretClipboard::clearIfUnchanged);
}

void SecretClipboard::put(const QString& secret) {
    auto* data = new QMimeData;
    data->setText(secret);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    digest_ = digestOf(secret);
    // Starting a running timer restarts it, so a second secret gets the full delay.
    clearTimer_.start();
}

void SecretClipboard::clearIfUnchanged() {
    clearTimer_.stop();
    if (digest_.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (digestOf(clipboard->text(QClipboard::Clipboard)) == digest_)
        clipboard->clear(QClipboard::Clipboard);
    digest_.clear();
}
