/*
 * Answers whether user ids are verified, gathering single questions into batched requests and
 * caching the answers for a limited time. isVerified() tries the cache, then joins a question
 * already open for the id or queues a new one. sendQueue() cuts the queue into batches, and
 * answerBatch() fills the cache and wakes the waiters. An id stays in _waiting from the moment it
 * is queued until its batch is answered or clear() runs, which is what prevents duplicate
 * requests.
 */
#include "services/reach/verified_lookup.h"

#include <QPointer>
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

std::int64_t lifeMicros() {
    return std::chrono::duration_cast<platform::Micros>(VerifiedLookup::AnswerLife).count();
}

} // namespace

VerifiedLookup::VerifiedLookup(QObject *parent) : QObject(parent) {}
VerifiedLookup::~VerifiedLookup() { _flushTimer.cancel(); }

VerifiedLookup &VerifiedLookup::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<VerifiedLookup>()) return *found;
    return *registry.put(std::make_shared<VerifiedLookup>(), {.permanent = true});
}

// An expired answer is reported as unknown but stays stored; trim() or a newer answer removes it.
// Ids are trimmed here as in remember(), so " u1 " finds the entry for "u1".
std::optional<bool> VerifiedLookup::cached(const QString &userId) const {
    const auto it = _answers.constFind(userId.trimmed());
    if (it == _answers.constEnd()) return std::nullopt;
    if (platform::now().micros() - it->at.micros() > lifeMicros()) return std::nullopt;
    return it->verified;
}

QCoro::Task<bool> VerifiedLookup::isVerified(QString userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) co_return false;
    if (const auto known = cached(id)) {
        const bool answer = *known;
        co_return answer;
    }
    // Callers asking for the same id share one question, so ten views showing one person cause one
    // entry in the queue.
    std::shared_ptr<Question> question = _waiting.value(id);
    if (!question) {
        question = std::make_shared<Question>();
        _waiting.insert(id, question);
        _queue.append(id);
        // A full batch leaves at once. Otherwise the first queued id starts the timer and later
        // ones don't restart it, so a steady stream of questions can't postpone the request beyond
        // GatherDelay.
        if (_queue.size() >= BatchSize) {
            sendQueue();
        } else if (!_flushTimer.isActive()) {
            _flushTimer = platform::Clock::current().singleShot(GatherDelay, [self = QPointer(this)] {
                if (self) self->sendQueue();
            });
        }
    }
    const bool answer = co_await question->wait();
    co_return answer;
}

// Runs the ordinary lookup and drops the result; what remains is the cached answer.
void VerifiedLookup::prefetch(const QStringList &userIds) {
    for (const QString &id : userIds)
        if (!id.trimmed().isEmpty()) platform::fireAndForget(isVerified(id), QStringLiteral("[VerifiedLookup]"));
}

void VerifiedLookup::remember(const QString &userId, bool verified) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) return;
    _answers.insert(id, Answer{verified, platform::now()});
    trim();
}

void VerifiedLookup::clear() {
    _flushTimer.cancel();
    _flushTimer = {};
    _queue.clear();
    _answers.clear();
    // The map is emptied before any waiter is woken, so a waiter that asks again adds to a fresh
    // map, not to the one being walked. Batches already under way no longer find their questions
    // in it and therefore cache nothing.
    const auto waiting = std::exchange(_waiting, {});
    for (const auto &question : waiting) question->setValue(false);
}

void VerifiedLookup::sendQueue() {
    _flushTimer.cancel();
    _flushTimer = {};
    while (!_queue.isEmpty()) {
        QStringList batch = _queue.mid(0, BatchSize);
        _queue.remove(0, batch.size());
        QList<std::shared_ptr<Question>> questions;
        // Questions are paired with ids by index and taken now, so the batch still holds its own
        // questions if clear() empties the map meanwhile.
        for (const QString &id : batch) questions << _waiting.value(id);
        platform::fireAndForget(answerBatch(std::move(batch), std::move(questions)), QStringLiteral("[VerifiedLookup]"));
    }
}

QCoro::Task<> VerifiedLookup::answerBatch(QStringList batch, QList<std::shared_ptr<Question>> questions) {
    QPointer self(this);
    // Empty means no usable answer, which differs from an empty set, meaning that nobody in the
    // batch is verified. In the first case waiters get false but nothing is cached, so the next
    // question goes to the server again; in the second, false is cached.
    std::optional<QSet<QString>> verified;
    try {
        auto asking = askBatch(batch);
        verified = co_await std::move(asking);
    } catch (const std::exception &) {
        verified.reset();
    }
    const platform::Timestamp now = platform::now();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QString &id = batch.at(i);
        const bool value = verified && verified->contains(id);
        const std::shared_ptr<Question> &question = questions.at(i);
        // A question made after a clear() belongs to a later batch: this one leaves it alone.
        if (self && question && _waiting.value(id) == question) {
            // Closed and cached before the waiters are woken, so a caller who asks again straight
            // away finds the cached answer or opens a new question instead of joining this
            // finished one.
            _waiting.remove(id);
            if (verified) _answers.insert(id, Answer{value, now});
        }
        if (question) question->setValue(value);
    }
    if (self) trim();
}

QCoro::Task<std::optional<QSet<QString>>> VerifiedLookup::askBatch(QStringList userIds) {
    Json uids = Json::array();
    for (const QString &id : userIds) uids.push_back(id.toStdString());
    Json body = {{"uids", std::move(uids)}};
    auto posting = ApiClient::post(QStringLiteral("/api/v1/reach/verified"), std::move(body), {},
                                   std::chrono::milliseconds(RequestTimeout));
    const ApiClient::Response response = co_await std::move(posting);
    if (response.status != 200) co_return std::nullopt;
    // Unreadable JSON gives a discarded value instead of an exception; it is not an object, so it
    // ends as nullopt below.
    const Json decoded = Json::parse(response.body.toStdString(), nullptr, /*allow_exceptions=*/false);
    const Json *list = decoded.is_object() ? json::member(decoded, "verified") : nullptr;
    if (!list || !list->is_array()) co_return std::nullopt;
    QSet<QString> out;
    for (const Json &id : *list) out.insert(json::text(&id));
    co_return out;
}

// Does nothing up to CacheCeiling entries. Above it, expired answers go first; if fresh ones alone
// still exceed the ceiling, the whole cache is dropped, which costs new requests but no wrong
// answers.
void VerifiedLookup::trim() {
    if (_answers.size() <= CacheCeiling) return;
    const std::int64_t now = platform::now().micros();
    for (auto it = _answers.begin(); it != _answers.end();) {
        if (now - it->at.micros() > lifeMicros()) it = _answers.erase(it);
        else ++it;
    }
    if (_answers.size() > CacheCeiling) _answers.clear();
}

} // namespace qh
