/*
 * Applies a status change or list addition to a move at once, then posts it from a coroutine that
 * saves the entry on success and undoes the change on failure. A move's key stays in _busy while
 * its request runs, which blocks a second action on it through this object. The coroutines share
 * ownership of the entry and its fallback menu and reach this object through a QPointer, so a
 * request can outlive the view that started it.
 */
#include "shared/journal/journal_move_actions.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

// An id such as "a/b" becomes "a%2Fb" and stays one path segment.
QString movePath(const Analysis &entry) {
    // The id comes from storage: it goes into the path encoded.
    return QStringLiteral("/journal/move/") + QString::fromUtf8(QUrl::toPercentEncoding(entry.id.value_or(QString())));
}

// Holds the entry by value, so it lives until the save has finished.
QCoro::Task<> saveQuietly(std::shared_ptr<Analysis> entry) {
    try {
        auto saving = StoragePrefs::updateJournalEntry(*entry);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        // The server has the change; the local copy catches up with the next save.
        qDebug().noquote() << "[journal] saving the entry after a move failed:" << e.what();
    }
}

} // namespace

JournalMoveActions::JournalMoveActions(QString source, QObject *parent) : QObject(parent), _source(std::move(source)) {}

// Built on the object's address, not the entry's id: two copies of one entry have separate busy
// marks and messages.
QString JournalMoveActions::key(const Analysis &entry, const QString &moveId) {
    return QString::number(reinterpret_cast<quintptr>(&entry)) + QLatin1Char('\n') + moveId;
}

// Null means the entry's own list is in use. Otherwise the list is built once per entry and handed
// out again, so changes made to it are still there on the next call.
JournalMoveActions::Menu JournalMoveActions::menuOf(const std::shared_ptr<Analysis> &entry) {
    if (entry->nextMoves && !entry->nextMoves->isEmpty()) return nullptr;
    auto it = _legacy.find(entry.get());
    if (it == _legacy.end()) it = _legacy.insert(entry.get(), {entry, std::make_shared<QList<NextMoveOption>>(entry->movesMenu())});
    return it->second;
}

// menuOf returns null only for a filled nextMoves, so the dereference always has a list.
QList<NextMoveOption> &JournalMoveActions::menu(const std::shared_ptr<Analysis> &entry) {
    const Menu legacy = menuOf(entry);
    return legacy ? *legacy : *entry->nextMoves;
}

// Static and given the menu, so a coroutine can still find the move after this object and its
// _legacy are gone. The pointer leads into the list and lasts only until that list is
// restructured.
NextMoveOption *JournalMoveActions::find(Analysis &entry, const Menu &legacy, const QString &moveId) {
    QList<NextMoveOption> *list = legacy ? legacy.get() : (entry.nextMoves ? &*entry.nextMoves : nullptr);
    if (!list) return nullptr;
    for (NextMoveOption &m : *list)
        if (m.id == moveId) return &m;
    return nullptr;
}

bool JournalMoveActions::isBusy(const Analysis &entry, const QString &moveId) const { return _busy.contains(key(entry, moveId)); }

std::optional<QString> JournalMoveActions::madeMessage(const Analysis &entry, const QString &moveId) const {
    const auto it = _messages.constFind(key(entry, moveId));
    if (it == _messages.cend()) return std::nullopt;
    return *it;
}

bool JournalMoveActions::canAct(const std::shared_ptr<Analysis> &entry, const QString &moveId) {
    if (!entry || !entry->id || entry->id->isEmpty() || isBusy(*entry, moveId)) return false;
    // May create the fallback list on the way, which is why canAct is not const.
    return find(*entry, menuOf(entry), moveId) != nullptr;
}

bool JournalMoveActions::setStatus(const std::shared_ptr<Analysis> &entry, const QString &moveId, const QString &status) {
    if (!canAct(entry, moveId)) return false;
    const Menu legacy = menuOf(entry);
    NextMoveOption *move = find(*entry, legacy, moveId);
    // Both old values are taken before the change, because sendStatus restores them on failure.
    const QString oldStatus = move->status;
    const std::optional<QString> oldLegacy = entry->nextMoveStatus;
    _busy.insert(key(*entry, moveId));
    move->status = status;
    _messages.remove(key(*entry, moveId));
    // The first move's status is also the entry's single-move status, so older readers agree.
    if (move == &menu(entry).first()) entry->nextMoveStatus = status;
    emit changed();
    platform::fireAndForget(sendStatus(entry, legacy, moveId, status, oldStatus, oldLegacy), QStringLiteral("[journal] move"));
    return true;
}

QCoro::Task<> JournalMoveActions::sendStatus(std::shared_ptr<Analysis> entry, Menu legacy, QString moveId, QString status,
                                             QString oldStatus, std::optional<QString> oldLegacy) {
    // Turns null if the object is destroyed during the wait. The parameters are values for the
    // same reason: references might not outlast the suspension.
    QPointer<JournalMoveActions> self(this);
    bool ok = false;
    QByteArray answer;
    try {
        auto posting = ApiClient::post(movePath(*entry), Json{{"status", status.toStdString()},
                                                              {"source", _source.toStdString()},
                                                              {"move_id", moveId.toStdString()}});
        const auto response = co_await std::move(posting);
        ok = response.isSuccess();
        answer = response.body;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] move change failed:" << e.what();
    }
    // An exception and a refusal both end here. The move is looked up again, since a pointer held
    // across the wait could dangle after a change to the list.
    if (!ok) {
        // Put back even when the view is gone, so no later save of the entry stores it.
        if (NextMoveOption *move = find(*entry, legacy, moveId)) move->status = oldStatus;
        entry->nextMoveStatus = oldLegacy;
    }
    if (self) {
        const QString k = key(*entry, moveId);
        // Freed before changed() goes out, so views that ask isBusy then see the move as
        // available.
        self->_busy.remove(k);
        if (ok && status == QLatin1String("done"))
            if (const auto message = madeMessageFrom(answer)) self->_messages.insert(k, *message);
        emit self->changed();
    }
    // Saved even when the object is gone, and after the views were told, so they do not wait for
    // storage.
    if (ok) {
        auto saving = saveQuietly(entry);
        co_await std::move(saving);
    }
}

bool JournalMoveActions::addToList(const std::shared_ptr<Analysis> &entry, const QString &moveId, const QVariantMap &pick) {
    if (!canAct(entry, moveId)) return false;
    const Menu legacy = menuOf(entry);
    NextMoveOption *move = find(*entry, legacy, moveId);
    // A move already on the list starts no second request. It also means that false is the right
    // value to restore on failure.
    if (move->listed) return false;
    _busy.insert(key(*entry, moveId));
    move->listed = true;
    emit changed();
    platform::fireAndForget(sendListing(entry, legacy, moveId, pick), QStringLiteral("[journal] move list"));
    return true;
}

QCoro::Task<> JournalMoveActions::sendListing(std::shared_ptr<Analysis> entry, Menu legacy, QString moveId, QVariantMap pick) {
    QPointer<JournalMoveActions> self(this);
    std::optional<QString> refusal;
    try {
        // A missing due_at goes out as an empty string, a missing has_time as true.
        Json body{{"move_id", moveId.toStdString()},
                  {"due_at", pick.value(QStringLiteral("due_at")).toString().toStdString()},
                  {"has_time", pick.value(QStringLiteral("has_time"), true).toBool()}};
        auto posting = ApiClient::post(movePath(*entry) + QStringLiteral("/list"), std::move(body));
        const auto response = co_await std::move(posting);
        // An unset refusal stands for success. When ok() is false, the empty body leads to the
        // standard sentence.
        if (!response.isSuccess()) refusal = serverReason(response.ok() ? response.body : QByteArray());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] adding a move to the list failed:" << e.what();
        refusal = ListFailure;
    }
    if (refusal) {
        if (NextMoveOption *move = find(*entry, legacy, moveId)) move->listed = false;
    } else {
        // Unlike in sendStatus, the save comes first, so the move stays busy until storage is done
        // too.
        auto saving = saveQuietly(entry);
        co_await std::move(saving);
    }
    if (!self) co_return;
    self->_busy.remove(key(*entry, moveId));
    emit self->changed();
    // Sent last, with the move already free, so a handler may start another try at once.
    if (refusal) emit self->refused(*refusal);
}

// {"detail": " List is full "} gives "List is full"; invalid JSON, a blank detail or one that is
// not a string gives the standard sentence.
QString JournalMoveActions::serverReason(const QByteArray &body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue detail = doc.object().value(QStringLiteral("detail"));
        if (detail.isString() && !detail.toString().trimmed().isEmpty()) return detail.toString().trimmed();
    }
    return ListFailure;
}

std::optional<QString> JournalMoveActions::madeMessageFrom(const QByteArray &body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // Only a real JSON true passes; a missing field, 1 or "true" yields no message.
    if (o.value(QStringLiteral("move_newly_done")) != QJsonValue(true)) return std::nullopt;
    return o.value(QStringLiteral("newly_completed")) == QJsonValue(true) ? DefaultMadeMessage : AgainMadeMessage;
}

} // namespace qh
