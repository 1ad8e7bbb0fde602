#include "platform/seams/dns_lookup.h"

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

class QtDnsLookup final : public DnsLookup {
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override {
        HostInfoAwaiter awaiter(host);
        const QHostInfo info = co_await awaiter;
        if (info.error() != QHostInfo::NoError) throw DnsLookupError(info.errorString().toStdString());
        co_return info.addresses();
    }
};
}  // namespace

std::shared_ptr<DnsLookup> DnsLookup::createDefault() { return std::make_shared<QtDnsLookup>(); }

}  // namespace nimbara
