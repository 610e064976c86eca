/*
 * Passes test calls on to one or two database cores: _core plays the server, _app the side the
 * program under test sees. With one CloudDb both references name the same core, and comparing
 * their addresses is how the code knows there is no stream to wait for. With two, writes and
 * goOnline() block until the app has caught up or about five seconds pass. The cores are held by
 * reference and must outlive this object.
 */
#include "cloud_admin.h"

#include "platform/cloud/db/admin_access.h"
#include "run_task.h"

namespace qh::platform::cloud {
void PrintTo(const CloudValue &value, std::ostream *os) { *os << value.debugString().toStdString(); }
void PrintTo(const CloudMap &map, std::ostream *os) { *os << dumpJson(map.toJson()).toStdString(); }
} // namespace qh::platform::cloud

namespace qh::test {

using namespace platform::cloud;
using detail::Mutation;

// _app can be bound to _core here because _core is declared first and so initialized first.
CloudAdmin::CloudAdmin(CloudDb &db) : _core(AdminAccess::core(db)), _app(_core) { _app.keepJournal(); }
CloudAdmin::CloudAdmin(CloudDb &server, CloudDb &app) : _core(AdminAccess::core(server)), _app(AdminAccess::core(app)) {
    _app.keepJournal();
}

void CloudAdmin::write(std::vector<detail::Mutation> mutations) {
    _core.adminWrite(std::move(mutations));
    // A remote app hears the write over its stream: it is in the app's cache before this
    // returns, as an embedded server write is in the app's view at once. Not from inside a
    // commit, which the stream's own handler is running.
    if (&_app == &_core || _inCommitHook || !_app.isOnline()) return;
    // Read after the write, so it covers it: if the newest version is now 42, the wait below ends
    // once the app's cache has reached 42.
    const std::int64_t version = _core.adminNewestVersion();
    _app.holdDeliveries(true);
    // Losing the link also ends the wait, since the app would hear nothing more. The result is
    // dropped, so after 5 s the write returns without an error even if the app is still behind.
    waitUntil([&] { return _app.cachedUpTo() >= version || !_app.isOnline(); }, std::chrono::seconds(5));
    _app.holdDeliveries(false);
}

void CloudAdmin::set(const QString &path, CloudMap data) { write({Mutation::set(path, std::move(data), false)}); }
void CloudAdmin::merge(const QString &path, CloudMap data) { write({Mutation::set(path, std::move(data), true)}); }
void CloudAdmin::update(const QString &path, const CloudMap &fields) { write({Mutation::update(path, fields)}); }
void CloudAdmin::remove(const QString &path) { write({Mutation::remove(path)}); }

std::optional<CloudMap> CloudAdmin::read(const QString &path) {
    auto doc = _core.adminRead(path);
    return doc ? std::optional<CloudMap>(doc->data) : std::nullopt;
}

std::vector<std::pair<QString, CloudMap>> CloudAdmin::dump(const QString &prefix) {
    std::vector<std::pair<QString, CloudMap>> out;
    for (auto &doc : _core.adminDump(prefix)) out.emplace_back(doc->path, doc->data);
    return out;
}

// The lambda returns the same t at each call, so server time stands still until another clock is
// set.
void CloudAdmin::setServerTime(platform::Timestamp t) { _core.setServerClockForTesting([t] { return t; }); }
void CloudAdmin::setServerClock(std::function<platform::Timestamp()> clock) { _core.setServerClockForTesting(std::move(clock)); }
void CloudAdmin::useCurrentClock() { _core.setServerClockForTesting(nullptr); }
platform::Timestamp CloudAdmin::serverNow() const { return _core.serverNow(); }

void CloudAdmin::goOffline() { _app.setLinkUp(false); }
void CloudAdmin::goOnline() {
    _app.setLinkUp(true);
    // A remote app is back once its stream has caught up, as an embedded one is at once.
    if (&_app == &_core || !_app.isRemote()) return;
    _app.holdDeliveries(true);
    // Gives up quietly after 5 s; isOnline() tells whether the app came back.
    waitUntil([&] { return _app.isOnline(); }, std::chrono::seconds(5));
    _app.holdDeliveries(false);
}
bool CloudAdmin::isOnline() const { return _app.isOnline(); }

// With two databases a Get, Query or Listen failure is planted in the app's core and any other
// kind in the server's; with one, both are the same core.
void CloudAdmin::failNext(CloudOp kind, const QString &pathPrefix, const QString &code, const QString &message) {
    // Writes fail where they are applied; reads and listens where they are answered.
    const bool read = kind == CloudOp::Get || kind == CloudOp::Query || kind == CloudOp::Listen;
    (read ? _app : _core).failNext(kind, pathPrefix, code, message);
}
void CloudAdmin::denyPath(const QString &prefix, bool reads, bool writes) {
    _core.denyPath(prefix, reads, writes);
    // With two cores the rule goes to both; a shared one gets it only once.
    if (&_app != &_core) _app.denyPath(prefix, reads, writes);
}
void CloudAdmin::allowPath(const QString &prefix) {
    _core.allowPath(prefix);
    _app.allowPath(prefix);
}
void CloudAdmin::breakListeners(const QString &prefix, const QString &code, const QString &message) {
    _app.breakListeners(prefix, code, message);
}

void CloudAdmin::holdAcks() { _app.holdAcks(true); }
void CloudAdmin::releaseAcks() { _app.holdAcks(false); }
void CloudAdmin::setAckDelay(platform::Micros delay) { _app.setAckDelay(delay); }
int CloudAdmin::pendingBatches() const { return _app.pendingBatchCount(); }
void CloudAdmin::setReadDelay(platform::Micros delay) { _app.setReadDelay(delay); }
void CloudAdmin::setCacheFirstListens(bool on) { _app.setCacheFirstListens(on); }
void CloudAdmin::setStrictIndexes(bool on) { _app.setStrictIndexes(on); }
void CloudAdmin::declareIndex(const QString &collectionId, const QStringList &fields) { _app.declareIndex(collectionId, fields); }
bool CloudAdmin::isCached(const QString &path) const { return _app.isCached(path); }
std::int64_t CloudAdmin::cacheBytes() const { return _app.cacheBytes(); }

const CloudJournal &CloudAdmin::journal() const { return _app.journal(); }

// Matches the exact path, not those below it, and copies the entries, so they outlast
// clearJournal().
std::vector<CloudJournalEntry> CloudAdmin::journalFor(const QString &path) const {
    std::vector<CloudJournalEntry> out;
    for (auto &e : _app.journal())
        if (e.path == path) out.push_back(e);
    return out;
}

void CloudAdmin::clearJournal() { _app.clearJournal(); }

void CloudAdmin::beforeNextTransactionCommit(std::function<void()> hook) {
    // The wrapper captures this, so the object must live until that commit. The flag makes write()
    // skip its wait while the hook runs, because that wait would need the stream whose handler is
    // still busy here.
    _core.beforeNextTransactionCommit([this, hook = std::move(hook)] {
        _inCommitHook = true;
        hook();
        _inCommitHook = false;
    });
}

} // namespace qh::test
