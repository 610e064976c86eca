/*
 * Resolves host names through Qt's asynchronous QHostInfo, behind a process-wide pointer that can
 * swap in another resolver.
 */
#include "services/storage/host_lookup.h"
#include "services/storage/host_lookup_reply.h"
#include <QHostInfo>
#include <QPointer>
#include <memory>
#include <qcorosignal.h>
#include <stdexcept>

namespace qh {

namespace {

class SystemLookup final : public HostLookup {
public:
    QCoro::Task<QList<QHostAddress>> lookup(QString host) override {
        auto reply = std::make_unique<HostLookupReply>();
        // The reply is both callback context and signal source: the answer arrives through the
        // event loop, once the co_await below is listening, and destroying the reply drops a
        // pending callback.
        QHostInfo::lookupHost(host, reply.get(), [r = reply.get()](const QHostInfo &info) { r->deliver(info); });
        const QHostInfo info = co_await qCoro(reply.get(), &HostLookupReply::finished);
        if (info.error() != QHostInfo::NoError) throw std::runtime_error(info.errorString().toStdString());
        co_return info.addresses();
    }
};

SystemLookup g_system;
HostLookup *g_current = nullptr;

} // namespace

HostLookup &HostLookup::current() { return g_current ? *g_current : g_system; }

void HostLookup::setCurrent(HostLookup *lookup) { g_current = lookup; }

} // namespace qh
