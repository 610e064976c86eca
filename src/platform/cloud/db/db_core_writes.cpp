#include "platform/cloud/db/db_core.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud::detail {

namespace {

constexpr int kMaxWrites = 500;
constexpr int kMaxDocumentBytes = 1024 * 1024;

} // namespace

// ---- writes

void DbCore::checkAllowed(const QString &path, bool write) const {
    for (auto &r : _denyRules)
        if ((write ? r.writes : r.reads) && ResourcePath::isUnder(path, r.prefix))
            throw dbError(codes::PermissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

void DbCore::checkIndex(const QueryEngine &engine) const {
    if (!_strictIndexes) return;
    const QuerySpec &shape = engine.shape();
    QStringList fields;
    bool onlyEqualities = true, ordered = false;
    for (auto &f : shape.filters) {
        if (!f.field.isDocumentId() && !fields.contains(f.field.toString())) fields.push_back(f.field.toString());
        if (f.op != QueryOp::Equal && f.op != QueryOp::In && f.op != QueryOp::ArrayContains && f.op != QueryOp::ArrayContainsAny)
            onlyEqualities = false;
    }
    for (auto &o : shape.orders) {
        if (o.field.isDocumentId()) continue;
        ordered = true;
        if (!fields.contains(o.field.toString())) fields.push_back(o.field.toString());
    }
    // Single fields, and equalities alone, are served by the automatic indexes.
    if (fields.size() < 2 || (onlyEqualities && !ordered)) return;
    const QString collectionId = shape.collectionGroup.isEmpty() ? lastSegment(shape.parent) : shape.collectionGroup;
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    for (auto &[id, declared] : _indexes)
        if (id == collectionId && sorted(declared) == sorted(fields)) return;
    throw dbError(codes::FailedPrecondition,
                  QStringLiteral("The query requires an index on %1 (%2)").arg(collectionId, fields.join(QStringLiteral(", "))));
}

void DbCore::consumeFailure(OpKind kind, const QString &path) {
    for (auto it = _failRules.begin(); it != _failRules.end(); ++it) {
        if (it->kind != kind || !ResourcePath::isUnder(path, it->prefix)) continue;
        const CloudException e = dbError(it->code, it->message.isEmpty() ? QStringLiteral("Injected failure") : it->message);
        _failRules.erase(it);
        throw e;
    }
}

void DbCore::journalWrites(const std::vector<Mutation> &mutations, OpKind via) {
    if (!_journalKept) return;
    for (auto &m : mutations) {
        _journal.push_back(JournalEntry{m.path, m.opName(), via, m.data, m.fields});
        if (_journal.size() > kJournalWindow) _journal.pop_front();
    }
}

std::shared_ptr<WriteCompletion> DbCore::submit(std::vector<Mutation> mutations, OpKind kind) {
    ensureOpen();
    if (int(mutations.size()) > kMaxWrites)
        throw dbError(codes::InvalidArgument, QStringLiteral("A batch holds at most %1 writes").arg(kMaxWrites));
    for (auto &m : mutations) {
        const QString err = ResourcePath::checkDocumentPath(m.path);
        if (!err.isEmpty()) throw dbError(codes::InvalidArgument, err);
        m.validate();
    }
    auto completion = std::make_shared<WriteCompletion>();
    if (mutations.empty()) {
        completion->finish(nullptr);
        return completion;
    }
    PendingBatch batch;
    batch.mutations = std::move(mutations);
    batch.kind = kind;
    // When the person made it, by this computer's clock and how far that clock is known to run
    // from the server's, and on which versions: a server that has a later change of a field
    // keeps that one.
    if (isRemote()) noticeClockSet();  // a clock set a moment ago is not yet in the offset
    WriteBasis basis{ownNow(), {}, {}, isRemote() ? _clockOffset : std::nullopt};
    for (auto &m : batch.mutations) {
        const DocPtr seen = _store->get(m.path);
        basis.bases.try_emplace(m.path, seen ? seen->version : 0);
        if (m.removal) basis.removals.insert(m.path);
    }
    batch.basis = std::move(basis);
    try {
        batch.id = _store->addPending(encodePending(batch));
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot queue the write: %1").arg(QString::fromUtf8(e.what())));
    }
    journalWrites(batch.mutations, kind);
    batch.completion = completion;
    // What each document's overlay already shows of its queue: only the new writes are applied to
    // it, since a long offline queue to one document (a journal day) would otherwise cost its square.
    std::vector<std::pair<QString, std::size_t>> shown;
    for (auto &m : batch.mutations) {
        if (std::any_of(shown.begin(), shown.end(), [&](const auto &s) { return s.first == m.path; })) continue;
        const auto queued = _pendingByPath.find(m.path);
        shown.emplace_back(m.path, queued == _pendingByPath.end() ? 0 : queued->second.size());
    }
    _pending.push_back(std::move(batch));
    indexPending(_pending.back());
    for (const auto &[path, known] : shown) {
        recomputeOverlay(path, known);
        markChanged(path);
    }
    noteUnsent();
    scheduleAck();
    return completion;
}

Subscription DbCore::observeUnsent(std::function<void(int)> observer) {
    const std::uint64_t id = ++_nextWriteObserverId;
    _unsentObservers.emplace(id, std::move(observer));
    _unsentTold = -1;
    if (_open) noteUnsent();
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto core = weak.lock()) core->_unsentObservers.erase(id);
    });
}

Subscription DbCore::observeOnline(std::function<void(bool)> observer) {
    const std::uint64_t id = ++_nextWriteObserverId;
    _onlineObservers.emplace(id, std::move(observer));
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto core = weak.lock()) core->_onlineObservers.erase(id);
    });
}

Subscription DbCore::observeSetAside(SetAsideObserver observer) {
    const std::uint64_t id = ++_nextWriteObserverId;
    _setAsideObservers.emplace(id, std::move(observer));
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto core = weak.lock()) core->_setAsideObservers.erase(id);
    });
}

void DbCore::noteSetAside(std::vector<ChangeSetAside> setAside) {
    if (setAside.empty() || _setAsideObservers.empty()) return;
    post([this, setAside = std::move(setAside)] {
        // A copy: an observer may end its own subscription.
        const auto observers = _setAsideObservers;
        for (const auto &[id, observer] : observers) observer(setAside);
    });
}

namespace {

// What a queued write changes: each element with an "id" that a list union or removal names
// (an entry of a day, rewritten as its old copy out and its new one in), else the document.
void changedThingsOf(const Mutation &m, std::vector<QString> &out) {
    const std::size_t before = out.size();
    const auto elementsOf = [&](const QString &field, const CloudValue &v) {
        if (!v.isSentinel()) return;
        const CloudValue::SentinelKind kind = v.sentinelKind();
        if (kind != CloudValue::SentinelKind::ArrayUnion && kind != CloudValue::SentinelKind::ArrayRemove) return;
        for (const CloudValue &e : v.sentinelOperand().toArray()) {
            if (!e.isMap()) continue;
            const CloudValue *id = e.toMap().find(QStringLiteral("id"));
            if (id && id->type() == CloudValue::Type::String) out.push_back(m.path + u'\n' + field + u'\n' + id->toString());
        }
    };
    for (const auto &[field, value] : m.data) elementsOf(field, value);
    for (const auto &[field, value] : m.fields) elementsOf(field.toString(), value);
    if (out.size() == before) out.push_back(m.path);
}

} // namespace

int DbCore::unsentChangeCount() const {
    std::unordered_set<QString> changed;
    std::vector<QString> things;
    int count = 0;
    for (const PendingBatch &batch : _pending) {
        things.clear();
        for (const Mutation &m : batch.mutations) changedThingsOf(m, things);
        bool anew = false;
        for (QString &t : things) anew = changed.insert(std::move(t)).second || anew;
        if (anew) ++count;
    }
    return count;
}

void DbCore::noteUnsent() {
    if (_unsentObservers.empty() || _unsentPosted) return;
    _unsentPosted = true;
    post([this] {
        _unsentPosted = false;
        if (!_open) return;
        const int count = unsentChangeCount();
        if (count == _unsentTold) return;
        _unsentTold = count;
        // A copy: an observer may end its own subscription.
        const auto observers = _unsentObservers;
        for (const auto &[id, observer] : observers) observer(count);
    });
}

std::shared_ptr<WriteCompletion> DbCore::pendingWritesDone() {
    ensureOpen();
    auto done = std::make_shared<WriteCompletion>();
    if (_pending.empty()) done->finish(nullptr);
    else _pending.back().drained.push_back(done);
    return done;
}

namespace {

// The queued batch's trailer, after its writes: absent in batches queued before it was kept.
constexpr std::uint8_t kBasisMark = 0xB1;
// Then, in batches that hold one, the documents whose update stands for a delete.
constexpr std::uint8_t kRemovalsMark = 0xB2;
// Then, where it was known, how far this computer's clock ran from the server's.
constexpr std::uint8_t kClockOffsetMark = 0xB3;

} // namespace

QByteArray DbCore::encodePending(const PendingBatch &batch) {
    ValueCodec::Writer w;
    w.byte(std::uint8_t(batch.kind));
    w.varint(batch.mutations.size());
    for (auto &m : batch.mutations) m.encode(w);
    if (batch.basis) {
        w.byte(kBasisMark);
        w.signedVarint(batch.basis->madeAt.micros());
        w.varint(batch.basis->bases.size());
        for (const auto &[path, version] : batch.basis->bases) {
            w.text(path);
            w.signedVarint(version);
        }
        if (!batch.basis->removals.empty()) {
            w.byte(kRemovalsMark);
            w.varint(batch.basis->removals.size());
            for (const QString &path : batch.basis->removals) w.text(path);
        }
        if (batch.basis->clockOffset) {
            w.byte(kClockOffsetMark);
            w.signedVarint(*batch.basis->clockOffset);
        }
    }
    return w.take();
}

void DbCore::decodePendingBasis(ValueCodec::Reader &r, PendingBatch &batch) {
    if (r.atEnd() || r.byte() != kBasisMark) return;
    WriteBasis basis;
    basis.madeAt = Timestamp::fromMicros(r.signedVarint());
    const std::uint64_t n = r.varint();
    for (std::uint64_t i = 0; i < n; ++i) {
        const QString path = r.text();
        basis.bases[path] = r.signedVarint();
    }
    // The optional parts, each behind its mark, in the order written.
    while (!r.atEnd()) {
        const std::uint8_t mark = r.byte();
        if (mark == kRemovalsMark) {
            const std::uint64_t k = r.varint();
            for (std::uint64_t i = 0; i < k; ++i) basis.removals.insert(r.text());
        } else if (mark == kClockOffsetMark) {
            basis.clockOffset = r.signedVarint();
        } else {
            break;
        }
    }
    batch.basis = std::move(basis);
}

std::vector<FieldPath> DbCore::keepNewerFields(const Mutation &m, const DocPtr &cur, CloudMap &data, const WriteBasis *basis,
                                               FieldTimes &times, Timestamp now) {
    // The person's time of the write on the server's clock, never ahead of its arrival (a clock
    // set ahead would win every later change); a write that knows none is taken as made now.
    const Timestamp at = basis ? basis->madeOnServerClock(now) : now;
    // A folded write's fields carried over from earlier writes keep those writes' times.
    const auto fieldAt = [&](const FieldPath &field) { return basis ? basis->fieldMadeOnServerClock(m.path, field, now) : now; };
    const bool carries = basis && basis->fieldTimes.count(m.path);
    std::vector<FieldPath> kept;
    if (basis && cur) {
        const auto base = basis->bases.find(m.path);
        const bool changedSince = base == basis->bases.end() || cur->version > base->second;
        if (changedSince) kept = carries ? times.keepNewer(m, &cur->data, data, fieldAt) : times.keepNewer(m, &cur->data, data, at);
        if (!kept.empty())
            qInfo().noquote() << "[CloudDb] kept" << kept.size() << "newer field(s) over a write made earlier elsewhere";
    }
    const auto changed = FieldTimes::changedBy(m, cur ? &cur->data : nullptr, data);
    if (!carries) {
        times.record(changed, kept, at);
        return kept;
    }
    // By time, each group of top-level fields apart (a group's record ends only its own fields).
    std::map<Timestamp, std::vector<FieldPath>> byTime;
    for (const FieldPath &f : changed) byTime[fieldAt(f)].push_back(f);
    for (const auto &[when, fields] : byTime) times.record(fields, kept, when);
    return kept;
}

std::optional<ChangeSetAside> DbCore::laterChangeStands(const Mutation &m, const DocPtr &cur, bool existed, const WriteBasis &basis,
                                                        const FieldTimes *times, Timestamp now) {
    const Timestamp at = basis.madeOnServerClock(now);
    const auto base = basis.bases.find(m.path);
    if (cur) {
        if (m.kind != Mutation::Kind::Delete && !basis.removals.count(m.path)) return std::nullopt;
        if (base != basis.bases.end() && cur->version <= base->second) return std::nullopt;  // unchanged since it was seen
        // The newest change the times tell of; a document changed without them is taken as
        // changed when it was stored: when unsure, the document stays.
        std::optional<Timestamp> newest = times ? times->newest() : std::nullopt;
        if (!newest) newest = cur->updateTime;
        if (*newest <= at) return std::nullopt;
        qInfo() << "[CloudDb] kept a document changed later than a delete made earlier elsewhere";
        return ChangeSetAside{m.path, {}, true, false};
    }
    // Missing now. A delete has nothing to remove and an update fails as it always did; a write
    // of a document this batch deleted, or one the writer never saw, makes a new one.
    if (m.kind == Mutation::Kind::Delete || m.kind == Mutation::Kind::Update || existed) return std::nullopt;
    if (base == basis.bases.end() || base->second <= 0) return std::nullopt;
    const auto deletedAt = FieldTimes::decode(_store->fieldTimes(m.path)).deletedAt();
    if (!deletedAt || *deletedAt <= at) return std::nullopt;
    qInfo() << "[CloudDb] a write made before a later delete elsewhere did not bring the document back";
    return ChangeSetAside{m.path, {}, false, true};
}

void DbCore::applyOnServer(const std::vector<Mutation> &mutations, std::int64_t pendingId, bool admin,
                           const DocumentStore::AppliedWrite *applied, const WriteBasis *oneBasis,
                           std::vector<ChangeSetAside> *setAside, const std::vector<const WriteBasis *> *eachBasis) {
    const Timestamp now = serverNow();  // one server time per commit
    // The reads below see every process's commits, and no other commit of these documents' orders
    // until this one has.
    QStringList orders;  // only PostgreSQL takes turns by them
    if (_store->onPostgres())
        for (const Mutation &m : mutations) orders.push_back(DocumentStore::orderOf(m.path));
    DocumentStore::ServerScope scope(*_store, orders, !_inClientRun);
    // What the commit does to each document it touches, in the order first touched. A batch of
    // a few documents (nearly every write) finds its entry by a look along them.
    struct Touched {
        QString path;
        DocPtr initial, working;
        QByteArray encoded;
        std::optional<FieldTimes> times;
        FieldTimes::TakenOut replacedLater;
        bool withheld = false;  // an element taken out later was not added back
    };
    std::vector<Touched> touched;
    std::unordered_map<QString, std::size_t> touchedAt;
    constexpr std::size_t kLookedAlong = 8;
    const auto find = [&](const QString &path) -> Touched * {
        if (touched.size() <= kLookedAlong) {
            for (Touched &t : touched)
                if (t.path == path) return &t;
            return nullptr;
        }
        if (touchedAt.empty())
            for (std::size_t i = 0; i < touched.size(); ++i) touchedAt.emplace(touched[i].path, i);
        const auto it = touchedAt.find(path);
        return it == touchedAt.end() ? nullptr : &touched[it->second];
    };
    for (std::size_t i = 0; i < mutations.size(); ++i) {
        const Mutation &m = mutations[i];
        // A folded write's each keeps the basis of the batch it came from.
        const WriteBasis *basis = eachBasis ? (*eachBasis)[i] : oneBasis;
        Touched *doc = find(m.path);
        if (!doc) {
            DocPtr d = _store->get(m.path);
            Touched t{m.path, d, d, {}, {}, {}, false};
            if (_keepFieldTimes && d) t.times = FieldTimes::decode(_store->fieldTimes(m.path));
            if (!touchedAt.empty()) touchedAt.emplace(m.path, touched.size());
            touched.push_back(std::move(t));
            doc = &touched.back();
        }
        const DocPtr cur = doc->working;
        if (_keepFieldTimes && basis) {
            if (auto aside = laterChangeStands(m, cur, bool(doc->initial), *basis, doc->times ? &*doc->times : nullptr, now)) {
                if (setAside) setAside->push_back(std::move(*aside));
                continue;
            }
        }
        if (!m.preconditionHolds(bool(cur))) {
            if (cur) throw dbError(codes::AlreadyExists, QStringLiteral("Document already exists: %1").arg(m.path));
            throw dbError(codes::NotFound, QStringLiteral("No document to update: %1").arg(m.path));
        }
        auto data = m.apply(cur ? &cur->data : nullptr, false, now);
        if (!data) {
            doc->working = nullptr;
            // A deleted document keeps when it went, so that a write made before does not bring it back.
            if (_keepFieldTimes) doc->times = FieldTimes::deletion(basis ? basis->madeOnServerClock(now) : now);
            continue;
        }
        if (_keepFieldTimes && !doc->times) doc->times.emplace();
        if (_keepFieldTimes && basis && cur) {
            // An element this batch replaces (takes out and adds anew) that a later change
            // took out stays out: the later delete of it wins.
            auto &replaced = doc->replacedLater;
            for (auto &taken : doc->times->removedLater(m, &cur->data, basis->madeOnServerClock(now))) replaced.push_back(std::move(taken));
            if (!replaced.empty()) {
                ChangeSetAside aside{m.path, {}, false, true};
                for (const FieldPath &f : FieldTimes::withholdUnions(m, &cur->data, *data, replaced)) aside.fields.push_back(f.toString());
                if (!aside.fields.isEmpty()) {
                    qInfo() << "[CloudDb] an element taken out later elsewhere was not added back";
                    doc->withheld = true;
                    if (setAside) setAside->push_back(std::move(aside));
                }
            }
            // An element this write replaces whose form changed before it was made: the later
            // write takes that form out too, as it would a field's.
            if (!doc->times->removeEarlierForms(m, &cur->data, *data, basis->madeOnServerClock(now)).empty())
                qInfo() << "[CloudDb] an element's earlier form was replaced by a write made later elsewhere";
        }
        if (_keepFieldTimes) {
            const auto kept = keepNewerFields(m, cur, *data, basis, *doc->times, now);
            if (setAside && !kept.empty()) {
                ChangeSetAside aside{m.path, {}, false, false};
                for (const FieldPath &f : kept) aside.fields.push_back(f.toString());
                setAside->push_back(std::move(aside));
            }
        }
        QByteArray bytes = ValueCodec::encodeMap(*data);
        if (bytes.size() > kMaxDocumentBytes)
            throw dbError(codes::InvalidArgument,
                          QStringLiteral("Document %1 would exceed the maximum size of 1 MiB").arg(m.path));
        auto stored = std::make_shared<StoredDoc>();
        stored->path = m.path;
        stored->data = std::move(*data);
        stored->createTime = cur ? cur->createTime : now;
        stored->updateTime = now;
        stored->version = _store->nextVersion();
        stored->encodedSize = int(bytes.size());
        doc->working = std::move(stored);
        doc->encoded = std::move(bytes);
    }
    // An element the write took out that was changed later elsewhere is still there: the
    // removal did not take, and the writer hears so.
    for (const Touched &doc : touched) {
        const auto &taken = doc.replacedLater;
        if (taken.empty() || doc.withheld || !doc.working || !FieldTimes::stillHeld(doc.working->data, taken)) continue;
        qInfo() << "[CloudDb] kept an element changed later than its removal made earlier elsewhere";
        ChangeSetAside aside{doc.path, {}, true, false};
        for (const auto &[field, elements] : taken)
            if (!aside.fields.contains(field.toString())) aside.fields.push_back(field.toString());
        if (setAside) setAside->push_back(std::move(aside));
    }
    // A stored document's field times go in its row where the store keeps them there.
    const bool timesInRows = _store->keepsFieldTimesInRows();
    std::vector<DocumentStore::Write> writes;
    writes.reserve(touched.size());
    for (Touched &doc : touched) {
        // Deleting a missing document changes nothing; nor does a write set aside.
        if (doc.working == doc.initial) continue;
        writes.push_back({doc.path, doc.working, std::move(doc.encoded)});
        if (timesInRows && doc.working && doc.times) writes.back().fieldTimes = doc.times->encode();
    }
    // Offline, the client keeps seeing what it saw until the link is back.
    if (admin && !isOnline())
        for (const Touched &doc : touched) _stale.try_emplace(doc.path, doc.initial);
    try {
        _store->commit(writes, pendingId, applied);
        std::vector<std::pair<QString, std::optional<QByteArray>>> kept;
        for (const Touched &doc : touched)
            if (doc.times && doc.working != doc.initial && !(timesInRows && doc.working)) kept.emplace_back(doc.path, doc.times->encode());
        if (!kept.empty()) _store->writeDerived(DocumentStore::FieldTimesName, kept);
        scope.commit();
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot store the write: %1").arg(QString::fromUtf8(e.what())));
    }
    for (const Touched &doc : touched) {
        if (_overlay.count(doc.path)) recomputeOverlay(doc.path);
        markChanged(doc.path);
    }
    if (!_writeObservers.empty() && !writes.empty()) {
        if (_noticesHeld > 0) {
            for (const auto &w : writes) _heldNotices.emplace_back(w.path, w.doc);
        } else {
            std::vector<std::pair<QString, DocPtr>> written;
            written.reserve(writes.size());
            for (const auto &w : writes) written.emplace_back(w.path, w.doc);
            tellWriteObservers(std::move(written));
        }
    }
}

void DbCore::tellWriteObservers(std::vector<std::pair<QString, DocPtr>> written) {
    // A copy: an observer may end its own subscription.
    const auto observers = _writeObservers;
    for (const auto &[id, observer] : observers) {
        try {
            observer(written);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CloudDb] A write observer failed:" << e.what();
        }
    }
}

Subscription DbCore::observeServerWrites(ServerWriteObserver observer) {
    const std::uint64_t id = ++_nextWriteObserverId;
    _writeObservers.emplace(id, std::move(observer));
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto core = weak.lock()) core->_writeObservers.erase(id);
    });
}

void DbCore::scheduleAck() {
    if (isRemote()) {
        sendPending();
        return;
    }
    if (_ackScheduled || !_open || !isOnline() || _holdAcks || _pending.empty()) return;
    _ackScheduled = true;
    if (_ackDelay.count() > 0) {
        std::weak_ptr<DbCore> weak = weak_from_this();
        _ackTimer = Clock::current().singleShot(_ackDelay, [weak] {
            if (auto core = weak.lock()) core->post([c = core.get()] { c->ackNext(); });
        });
    } else {
        post([this] { ackNext(); });
    }
}

void DbCore::ackNext() {
    _ackScheduled = false;
    if (!_open || !isOnline() || _holdAcks || _pending.empty()) return;
    std::exception_ptr error;
    PendingBatch &front = _pending.front();
    std::vector<ChangeSetAside> setAside;
    try {
        for (auto &m : front.mutations) checkAllowed(m.path, true);
        for (auto &m : front.mutations) consumeFailure(front.kind, m.path);
        applyOnServer(front.mutations, front.id, false, nullptr, front.basis ? &*front.basis : nullptr, &setAside);
    } catch (const CloudException &) {
        error = std::current_exception();
        try {
            _store->removePending(front.id);
        } catch (const sqlite::Error &) {}
    }
    PendingBatch done = std::move(_pending.front());
    _pending.pop_front();
    for (const Mutation &m : done.mutations) {
        auto it = _pendingByPath.find(m.path);
        if (it == _pendingByPath.end()) continue;
        std::erase(it->second, &m);
        if (it->second.empty()) _pendingByPath.erase(it);
    }
    for (const Mutation &m : done.mutations) {
        recomputeOverlay(m.path);
        markChanged(m.path);
    }
    if (error) qDebug() << "[CloudDb] write rejected by the server";
    noteSetAside(std::move(setAside));
    if (done.completion) done.completion->finish(error);
    for (auto &c : done.drained) c->finish(nullptr);
    noteUnsent();
    scheduleAck();
}

// ---- transactions

void DbCore::beginTransaction() {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Transactions need the server, and the client is offline"));
}

DocPtr DbCore::transactionRead(const QString &path) {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Failed to get document %1: the client is offline").arg(path));
    checkAllowed(path, false);
    consumeFailure(OpKind::Get, path);
    DocPtr doc = _store->get(path);
    markSeen(path, doc);
    return doc;
}

void DbCore::commitTransaction(const std::map<QString, std::int64_t> &readVersions, std::vector<Mutation> mutations,
                               const ReadCheck &seen) {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Transactions need the server, and the client is offline"));
    if (int(mutations.size()) > kMaxWrites)
        throw dbError(codes::InvalidArgument, QStringLiteral("A transaction holds at most %1 writes").arg(kMaxWrites));
    for (auto &m : mutations) m.validate();
    if (_beforeCommit) {
        auto hook = std::move(_beforeCommit);
        _beforeCommit = nullptr;
        hook();
    }
    for (auto &[path, v] : readVersions) consumeFailure(OpKind::Transaction, path);
    for (auto &m : mutations) consumeFailure(OpKind::Transaction, m.path);
    // The versions read are checked against the store's, in the transaction that writes, which
    // no commit of what it read or writes comes between.
    QStringList orders;
    for (const auto &[path, v] : readVersions) orders.push_back(DocumentStore::orderOf(path));
    for (const auto &m : mutations) orders.push_back(DocumentStore::orderOf(m.path));
    HeldNotices notices(*this);
    DocumentStore::ServerScope scope(*_store, orders);
    for (auto &[path, version] : readVersions) {
        DocPtr d = _store->get(path);
        // A document the committer may not see is missing to them, whether or not it is there.
        if (d && seen && !seen(path, d->data)) d = nullptr;
        if ((d ? d->version : 0) != version) throw TransactionConflict{};
    }
    if (mutations.empty()) return scope.commit();
    for (auto &m : mutations) checkAllowed(m.path, true);
    journalWrites(mutations, OpKind::Transaction);
    applyOnServer(mutations, 0, false);
    scope.commit();
    notices.stored();
}

} // namespace qh
