#include "cloud_admin.h"

#include "platform/cloud/db/admin_access.h"

namespace qh::platform::cloud {
void PrintTo(const CloudValue &value, std::ostream *os) { *os << value.debugString().toStdString(); }
void PrintTo(const CloudMap &map, std::ostream *os) { *os << dumpJson(map.toJson()).toStdString(); }
} // namespace qh::platform::cloud

namespace qh::test {

using namespace platform::cloud;
using detail::Mutation;

CloudAdmin::CloudAdmin(CloudDb &db) : _core(AdminAccess::core(db)) {}

void CloudAdmin::set(const QString &path, CloudMap data) { _core.adminWrite({Mutation::set(path, std::move(data), false)}); }
void CloudAdmin::merge(const QString &path, CloudMap data) { _core.adminWrite({Mutation::set(path, std::move(data), true)}); }
void CloudAdmin::update(const QString &path, const CloudMap &fields) { _core.adminWrite({Mutation::update(path, fields)}); }
void CloudAdmin::remove(const QString &path) { _core.adminWrite({Mutation::remove(path)}); }

std::optional<CloudMap> CloudAdmin::read(const QString &path) {
    auto doc = _core.adminRead(path);
    return doc ? std::optional<CloudMap>(doc->data) : std::nullopt;
}

std::vector<std::pair<QString, CloudMap>> CloudAdmin::dump(const QString &prefix) {
    std::vector<std::pair<QString, CloudMap>> out;
    for (auto &doc : _core.adminDump(prefix)) out.emplace_back(doc->path, doc->data);
    return out;
}

void CloudAdmin::setServerTime(platform::Timestamp t) { _core.setServerClockForTesting([t] { return t; }); }
void CloudAdmin::setServerClock(std::function<platform::Timestamp()> clock) { _core.setServerClockForTesting(std::move(clock)); }
void CloudAdmin::useCurrentClock() { _core.setServerClockForTesting(nullptr); }
platform::Timestamp CloudAdmin::serverNow() const { return _core.serverNow(); }

void CloudAdmin::goOffline() { _core.setLinkUp(false); }
void CloudAdmin::goOnline() { _core.setLinkUp(true); }
bool CloudAdmin::isOnline() const { return _core.isOnline(); }

void CloudAdmin::failNext(CloudOp kind, const QString &pathPrefix, const QString &code, const QString &message) {
    _core.failNext(kind, pathPrefix, code, message);
}
void CloudAdmin::denyPath(const QString &prefix, bool reads, bool writes) { _core.denyPath(prefix, reads, writes); }
void CloudAdmin::allowPath(const QString &prefix) { _core.allowPath(prefix); }
void CloudAdmin::breakListeners(const QString &prefix, const QString &code, const QString &message) {
    _core.breakListeners(prefix, code, message);
}

void CloudAdmin::holdAcks() { _core.holdAcks(true); }
void CloudAdmin::releaseAcks() { _core.holdAcks(false); }
void CloudAdmin::setAckDelay(platform::Micros delay) { _core.setAckDelay(delay); }
int CloudAdmin::pendingBatches() const { return _core.pendingBatchCount(); }
void CloudAdmin::setReadDelay(platform::Micros delay) { _core.setReadDelay(delay); }
void CloudAdmin::setCacheFirstListens(bool on) { _core.setCacheFirstListens(on); }
void CloudAdmin::setStrictIndexes(bool on) { _core.setStrictIndexes(on); }
void CloudAdmin::declareIndex(const QString &collectionId, const QStringList &fields) { _core.declareIndex(collectionId, fields); }
bool CloudAdmin::isCached(const QString &path) const { return _core.isCached(path); }
std::int64_t CloudAdmin::cacheBytes() const { return _core.cacheBytes(); }

const CloudJournal &CloudAdmin::journal() const { return _core.journal(); }

std::vector<CloudJournalEntry> CloudAdmin::journalFor(const QString &path) const {
    std::vector<CloudJournalEntry> out;
    for (auto &e : _core.journal())
        if (e.path == path) out.push_back(e);
    return out;
}

void CloudAdmin::clearJournal() { _core.clearJournal(); }

void CloudAdmin::beforeNextTransactionCommit(std::function<void()> hook) { _core.beforeNextTransactionCommit(std::move(hook)); }

} // namespace qh::test
