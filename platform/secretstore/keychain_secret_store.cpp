/*
 * Wraps QtKeychain jobs as coroutines over the desktop's Secret Service. Each operation builds a
 * job for its key, awaits it in runJob and then inspects the job's error, which fail() turns into
 * a SecretStoreError. The job has to outlive that inspection, so a JobHolder in the operation, not
 * the library, disposes of it.
 */
#include "platform/secretstore/keychain_secret_store.h"

#include "platform/seams/async.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <qt6keychain/keychain.h>

#include <memory>

namespace nimbara {

namespace {

const QString kSecretsBusName = QStringLiteral("org.freedesktop.secrets");

// Starts the job and waits for its end. Connected before the start: a job may
// finish inside start().
QCoro::Task<> runJob(QKeychain::Job* job) {
    // Shared between the signal handler and the awaiter, so it exists whichever of them is done
    // first. The done check lets only the first signal complete it.
    auto outcome = std::make_shared<detail::Outcome<void>>();
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome] {
        if (outcome->done) return;
        outcome->value.emplace();
        outcome->finish();
    });
    // QtKeychain jobs delete themselves after finishing by default, but the caller still reads
    // error() and textData() afterwards.
    job->setAutoDelete(false);
    job->start();
    detail::OutcomeAwaiter<void> finished{outcome};
    co_await finished;
}

// Deletes the job once the caller has read it.
template <typename J>
struct JobHolder {
    J* job;
    // Deferred, because the job may still be on the call stack when the coroutine goes on. Also
    // runs when fail() throws.
    ~JobHolder() { job->deleteLater(); }
};

// The job's failure, without the value it carried.
[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw SecretStoreError(std::string("secret store: ") + what + " failed (" + std::to_string(job.error()) +
                           "): " + job.errorString().toStdString());
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

bool KeychainSecretStore::serviceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // An invalid reply gives false here and falls through to the second question.
    if (bus.interface()->isServiceRegistered(kSecretsBusName).value()) return true;
    // A service that is not running yet still counts when the bus lists it as one it can start.
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kSecretsBusName);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    // With the fallback off, a missing keychain backend is reported as an error, which is also
    // what makes the probe in FallbackSecretStore::choose fail.
    job->setInsecureFallback(false);
    JobHolder<QKeychain::ReadPasswordJob> holder{job};
    co_await runJob(job);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("read", *job);
    const QString value = job->textData();
    // An empty text reads as no secret, the same answer OwnerOnlyFileSecretStore gives.
    if (value.isEmpty()) co_return std::nullopt;
    co_return value;
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setTextData(value);
    value.fill(QChar(u'\0'));
    JobHolder<QKeychain::WritePasswordJob> holder{job};
    co_await runJob(job);
    if (job->error() != QKeychain::NoError) fail("write", *job);
}

QCoro::Task<> KeychainSecretStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    job->setInsecureFallback(false);
    JobHolder<QKeychain::DeletePasswordJob> holder{job};
    co_await runJob(job);
    // An entry that is already gone counts as removed, so removing twice is no error.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail("remove", *job);
}

}  // namespace nimbara
