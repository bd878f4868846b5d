#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

// Puts a secret (a recovery key) on the clipboard for a short while: marked for clipboard managers as a
// password, so that those honouring the mark keep it out of their history, and cleared again after
// `clearDelay` (or when the application quits) unless something else has been copied since.
class SecretClipboard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultClearDelay = std::chrono::minutes(2);

    // The one instance, owned by the application object.
    static SecretClipboard& instance();
    static void copy(const QString& secret) { instance().put(secret); }

    // Test seam: how long a copied secret stays.
    void setClearDelay(std::chrono::milliseconds delay) { clearTimer_.setInterval(delay); }
    bool isClearPending() const { return clearTimer_.isActive(); }

private:
    explicit SecretClipboard(QObject* parent);
    void put(const QString& secret);
    void clearIfUnchanged();

    QTimer clearTimer_;
    // A digest, not the secret: it only has to recognise the text when the time comes.
    QByteArray digest_;
};
