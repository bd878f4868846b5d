/*
 * Runs a fingerprint verification as D-Bus calls to the daemon's default reader. evaluate() finds
 * the device, subscribes to its status signal, claims it and starts the scan; onVerifyStatus()
 * receives the answers, and finish() undoes those steps and completes the future. A set `pending_`
 * marks a check in progress, and finish() relies on it. The method calls block the calling thread
 * for up to `callTimeoutMs` each, whereas the verdict arrives as a signal through the event loop.
 */
#include "FingerprintBiometrics.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <atomic>

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// Nanoseconds on the steady clock; 0 before the first match.
std::atomic<std::int64_t> lastMatchTicks{0};

} // namespace

// The value is shared by all instances, so a FingerprintCheck on the work queue sees a match made
// by another reader object; the atomic makes that possible without a lock.
std::optional<std::chrono::steady_clock::time_point> FingerprintBiometrics::lastMatch() {
    const std::int64_t ticks = lastMatchTicks.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks));
}

FingerprintBiometrics::FingerprintBiometrics(const QDBusConnection& bus, QObject* parent)
    : Biometrics(parent), bus_(bus) {}

// Settles a running check, so that its future does not stay open and the daemon is told to release
// the reader.
FingerprintBiometrics::~FingerprintBiometrics() {
    if (pending_)
        finish(Outcome::cancelled);
}

std::optional<QString> FingerprintBiometrics::defaultDevice() {
    if (!bus_.isConnected())
        return std::nullopt;
    const QDBusMessage reply =
        bus_.call(QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                 QStringLiteral("GetDefaultDevice")),
                  QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // An argument of another type converts to an empty path, which then counts as no device.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// True only for a regular reply: an error answer and a timeout both give false. `device_` must be
// set before.
bool FingerprintBiometrics::callDevice(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, device_, kDeviceInterface, method);
    call.setArguments(arguments);
    return bus_.call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool FingerprintBiometrics::isAvailable() {
    const std::optional<QString> device = defaultDevice();
    if (!device)
        return false;
    // An empty user name means the caller's own user; a reader without enrolled fingers answers an error.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, *device, kDeviceInterface,
                                                       QStringLiteral("ListEnrolledFingers"));
    call.setArguments({QString()});
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           !reply.arguments().constFirst().toStringList().isEmpty();
}

QFuture<Biometrics::Outcome> FingerprintBiometrics::evaluate(const QString& reason) {
    if (pending_)
        return answeredAtOnce(Outcome::failed);
    const std::optional<QString> device = defaultDevice();
    if (!device)
        return answeredAtOnce(Outcome::failed);
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    device_ = *device;
    pending_ = promise;
    // Listen before starting: the daemon may answer at once.
    bus_.connect(kService, device_, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    // Without a claim there is nothing to stop or release and no started signal to balance, so
    // only the subscription is undone.
    if (!callDevice(QStringLiteral("Claim"), {QString()})) {
        bus_.disconnect(kService, device_, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                        SLOT(onVerifyStatus(QString, bool)));
        pending_.reset();
        return answeredAtOnce(Outcome::failed);
    }
    Q_EMIT verificationStarted(reason);
    // By now the reader is claimed and the start announced, so a refusal goes through finish(),
    // which releases the one and balances the other. The future returned below is then already
    // finished.
    if (!callDevice(QStringLiteral("VerifyStart"), {QStringLiteral("any")}))
        finish(Outcome::failed);
    return future;
}

// A match ends the check whatever `done` says. A signal that arrives after the check has ended
// finds `pending_` empty and is ignored.
void FingerprintBiometrics::onVerifyStatus(const QString& result, bool done) {
    if (!pending_)
        return;
    if (result == QLatin1String("verify-match"))
        finish(Outcome::success);
    else if (done)
        finish(Outcome::failed);
    // Otherwise the daemon asks for another scan (too short, not centred, retry) and keeps verifying.
}

void FingerprintBiometrics::cancel() {
    if (pending_)
        finish(Outcome::cancelled);
}

// The order matters. `pending_` is emptied first, so a cancel() made in response to the result
// finds no check to end twice. The reader is released and the match time stored before the promise
// finishes, so whoever waits on the future can start another check and already finds lastMatch()
// up to date.
void FingerprintBiometrics::finish(Outcome outcome) {
    const std::shared_ptr<QPromise<Outcome>> promise = std::move(pending_);
    pending_.reset();
    bus_.disconnect(kService, device_, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                    SLOT(onVerifyStatus(QString, bool)));
    // The answers of both calls are ignored: the check ends here even if the daemon refuses them.
    callDevice(QStringLiteral("VerifyStop"), {});
    callDevice(QStringLiteral("Release"), {});
    if (outcome == Outcome::success)
        lastMatchTicks.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    promise->addResult(outcome);
    promise->finish();
    Q_EMIT verificationEnded();
}
