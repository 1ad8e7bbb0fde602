#include "platform/seams/dns_lookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

#include <coroutine>

namespace nimbara {

namespace {
// Resumes the coroutine with QHostInfo's answer. The context object lives with the
// awaiter in the coroutine frame: a frame destroyed mid-lookup takes the pending
// callback with it.
struct HostInfoAwaiter {
    explicit HostInfoAwaiter(QString name) : host(std::move(name)) {}
    QString host;
    QHostInfo answer;
    std::shared_ptr<QObject> context = std::make_shared<QObject>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QHostInfo::lookupHost(host, context.get(), [this, handle](const QHostInfo& info) {
            answer = info;
            handle.resume();
        });
    }
    QHostInfo await_resume() { return answer; }
};

bool isLoopbackName(const QString& host) {
    QString name = host.toLower();
    if (name.endsWith(u'.')) name.chop(1);
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

class QtDnsLookup final : public DnsLookup {
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override {
        // Loopback names are answered here, as RFC 6761 asks: the system resolver
        // would send "<zone>.localhost" to the network's name server.
        if (isLoopbackName(host)) co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost),
                                                                QHostAddress(QHostAddress::LocalHostIPv6)};
        HostInfoAwaiter awaiter(host);
        const QHostInfo info = co_await awaiter;
        if (info.error() != QHostInfo::NoError) throw DnsLookupError(info.errorString().toStdString());
        co_return info.addresses();
    }
};
}  // namespace

std::shared_ptr<DnsLookup> DnsLookup::createDefault() { return std::make_shared<QtDnsLookup>(); }

}  // namespace nimbara
