/*
 * Holds an editable script text, compares it with the last stored version and writes the
 * difference to the cloud document. Typing enters through setText, which restarts a one-shot
 * timer; the timer, a lost focus or a record request then leads to saveNow. That hands the trimmed
 * text to _write, which settles the card's state before the result travels on. Document updates
 * come in through applyDocument and leave unsaved typing alone. dirty(), the gap between _text and
 * _saved, decides whether there is anything to write.
 */
#include "features/agent_chat/turn/cards/script_card.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "features/agent_chat/chat_clipboard.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;

const QString SaveFailed = QStringLiteral("Couldn't save your changes. Check your connection and try again.");

QCoro::Task<bool> noWork() { co_return false; }

} // namespace

ScriptCard::ScriptCard(QObject *parent) : QObject(parent) {
    // Empty hooks install the default writer, so _hooks.save is callable from here on, even in the
    // destructor.
    setHooks({});
    _typingTimer.setSingleShot(true);
    _typingTimer.setInterval(AutosaveMs);
    connect(&_typingTimer, &QTimer::timeout, this, &ScriptCard::save);
}

ScriptCard::~ScriptCard() {
    _typingTimer.stop();
    // A card that goes away with an edit still stores it; nobody waits for the answer.
    if (dirty() && !_text.trimmed().isEmpty())
        platform::fireAndForget(_hooks.save(_scriptId, _text.trimmed()), QStringLiteral("[script-card] last edit"));
    // The document's callback captures this card, so following ends before the members are
    // destroyed.
    _document.cancel();
}

void ScriptCard::setHooks(Hooks hooks) {
    _hooks = std::move(hooks);
    // A missing toast hook needs no default here, because _toast tests for it at each call.
    if (!_hooks.save) _hooks.save = &ScriptCard::saveToRecord;
}

void ScriptCard::setScriptId(const QString &id) {
    if (_scriptId == id) return;
    _scriptId = id;
    // editable() and dirty() both depend on the id, so their bindings must be read again.
    emit changed();
    _document.setId(_scriptId);
}

void ScriptCard::setScript(const QString &script) {
    _script = script;
    // Only the first script fills the field. _text, _saved and _lastText start out equal, so the
    // card is not dirty and the field reporting the same text back is ignored by setText. Later
    // calls change just _script.
    if (!_scriptSet) {
        _scriptSet = true;
        _text = script;
        _saved = script;
        _lastText = script;
        emit textChanged();
    }
    emit changed();
}

void ScriptCard::setTitle(const QString &title) {
    if (_title == title) return;
    _title = title;
    emit changed();
}

void ScriptCard::setText(const QString &text) {
    // Only the selection moved, or the card itself put this text in the field.
    if (text == _lastText) return;
    _text = text;
    _lastText = text;
    _savedOnce = false;
    // Each edit restarts the wait, so a save begins 1200 ms after the last change, not after the
    // first. Blank text leaves the timer stopped and is not autosaved.
    _typingTimer.stop();
    if (dirty() && !text.trimmed().isEmpty()) _typingTimer.start();
    emit textChanged();
    emit changed();
}

// Reached from componentComplete, when QML has already assigned the declared properties, so the id
// is normally known.
void ScriptCard::start() { _document.start(_scriptId); }

void ScriptCard::applyDocument(const Json &doc) {
    const QString script = json::text(doc, "script").trimmed();
    const QString title = json::text(doc, "title").trimmed();
    const QString current = _text.trimmed();
    // Typed text stays; only the last saved text, or the text being saved, gives way.
    const bool editing = current != _saved.trimmed() && (!_inFlightText || current != _inFlightText->trimmed());
    if (!title.isEmpty()) _title = title;
    if (!script.isEmpty()) _saved = script;
    if (!script.isEmpty() && script != current && !editing) {
        _text = script;
        emit textChanged();
    }
    emit changed();
}

// ---- rules

QString ScriptCard::titleOf(const QString &title) {
    const QString t = title.trimmed();
    return t.isEmpty() ? QStringLiteral("Script") : t;
}

QString ScriptCard::statusWordFor(bool saving, bool dirty, bool savedOnce) {
    // While a save runs the text usually still differs from _saved, so saving has to be tested
    // before dirty.
    if (saving) return QStringLiteral("Saving…");
    if (dirty) return QStringLiteral("Edited");
    if (savedOnce) return QStringLiteral("Saved");
    return QStringLiteral("Draft");
}

QString ScriptCard::toneFor(bool saving, bool dirty, bool savedOnce) {
    if (saving || dirty) return QStringLiteral("waiting");
    return savedOnce ? QStringLiteral("done") : QStringLiteral("muted");
}

int ScriptCard::linesThatFit(double cardHeight, double fieldBoxHeight, double viewportHeight, double lineHeight) {
    if (lineHeight <= 0) return 12;
    // Subtracts what the card needs besides its text. With card 400, field box 136, viewport 480
    // and line height 20, room is 480 - (400 - 120) - 12 = 188, which gives 9 lines. The result
    // stays within 3 to 12.
    const double room = viewportHeight - (cardHeight - (fieldBoxHeight - 16)) - 12;
    return std::clamp(static_cast<int>(std::floor(room / lineHeight)), 3, 12);
}

// Takes its strings by value because the coroutine may outlive the caller's copies. A missing id,
// user or service and a failed update all come back as false, not as an exception.
QCoro::Task<bool> ScriptCard::saveToRecord(QString scriptId, QString text) {
    auto *auth = AppCloud::auth();
    auto *db = AppCloud::db();
    if (scriptId.isEmpty() || !auth || !auth->currentUser() || !db) co_return false;
    const cloud::DocumentReference ref =
        db->doc(QStringLiteral("users/%1/video_scripts/%2").arg(auth->currentUser()->uid, scriptId));
    if (!ref.isValid()) co_return false;
    cloud::CloudMap fields{{QStringLiteral("script"), text},
                           {QStringLiteral("updatedAt"), platform::now().toDateTime().toString(Qt::ISODateWithMs)},
                           {QStringLiteral("updatedBy"), QStringLiteral("desktop")}};
    try {
        auto updating = ref.update(std::move(fields));
        co_await std::move(updating);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// ---- actions

void ScriptCard::_toast(const QString &text) {
    if (_hooks.toast) {
        _hooks.toast(text);
        return;
    }
    platform::showSnack(text, std::chrono::seconds(2));
}

void ScriptCard::save() { platform::fireAndForget(saveNow(), QStringLiteral("[script-card] save")); }

void ScriptCard::focusLost() { platform::fireAndForget(saveIfEdited(), QStringLiteral("[script-card] save")); }

void ScriptCard::_settle(const QString &text, bool ok) {
    _inFlightText.reset();
    if (ok) {
        // Stores the text that was written, not the current _text. If "A" was sent and the field
        // now holds "AB", the card remains dirty. On failure _saved is unchanged, so the edit can
        // be sent again.
        _saved = text;
        _savedOnce = true;
    } else {
        _notice = SaveFailed;
        _noticeIsError = true;
    }
    emit changed();
}

// Settles the card before the save's waiters resume, so each of them sees what was stored.
QCoro::Task<bool> ScriptCard::_write(QPointer<ScriptCard> self, Hooks::SaveFn save, QString scriptId, QString text) {
    auto writing = save(scriptId, text);
    const bool ok = co_await std::move(writing);
    // The card may be destroyed during the write. The method is static and holds its own copies,
    // so the write can finish without it.
    if (self) self->_settle(text, ok);
    co_return ok;
}

QCoro::Task<bool> ScriptCard::saveNow() {
    _typingTimer.stop();
    QPointer self(this);
    // A second caller waits for the running save. If that succeeds but newer text is in the field,
    // one more save follows; after a failure there is no automatic retry here.
    if (_inFlight.isRunning()) {
        auto waiting = _inFlight.run(&noWork);
        const bool ok = co_await std::move(waiting);
        if (!self) co_return false;
        if (ok && dirty()) {
            auto again = saveNow();
            const bool againOk = co_await std::move(again);
            co_return againOk;
        }
        co_return ok;
    }
    const QString text = _text.trimmed();
    // A clean card and a blank text both answer true without starting a write.
    if (!dirty() || text.isEmpty()) co_return true;
    // Set before the signal, so saving() is already true when bindings read the status.
    _inFlightText = text;
    _notice.clear();
    _noticeIsError = false;
    emit changed();
    Hooks::SaveFn writer = _hooks.save;
    const QString id = _scriptId;
    auto running = _inFlight.run([self, writer, id, text] { return _write(self, writer, id, text); });
    const bool ok = co_await std::move(running);
    co_return ok;
}

QCoro::Task<bool> ScriptCard::saveIfEdited() {
    // A clean card can still need the wait: with "A" saved and "B" being written, typing "A" again
    // makes dirty() false, yet the finished write leaves "B" stored. saveNow then writes "A".
    if (!dirty() && !saving()) co_return true;
    auto saving = saveNow();
    const bool ok = co_await std::move(saving);
    co_return ok;
}

void ScriptCard::record() { platform::fireAndForget(recordNow(), QStringLiteral("[script-card] record")); }

QCoro::Task<> ScriptCard::recordNow() {
    QPointer self(this);
    // Edits are stored before the notice appears, and a save already running is awaited too.
    if (dirty() || saving()) {
        auto saving = saveNow();
        const bool ok = co_await std::move(saving);
        // After a failed save its notice stays.
        if (!self || !ok) co_return;
    }
    _notice = QStringLiteral("Open this chat in the Quarnhold app on your phone and tap Record it. Your changes are saved.");
    _noticeIsError = false;
    emit changed();
}

void ScriptCard::copy() {
    if (ChatClipboard::copy(_text)) _toast(QStringLiteral("Copied"));
}

} // namespace qh
