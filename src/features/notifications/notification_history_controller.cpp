/*
 * Holds the state behind a notification history screen: coroutines fetch the cards, the settings
 * and the companion's status, store them in fields and signal the view. History goes from
 * loadHistory through NotificationHistoryRules to applyHistory, which fills the list model and the
 * key-to-entry map together, so that a tap finds the server's JSON by row key. Status texts are
 * computed at each read from the last status and its arrival time; a one-second timer merely makes
 * the view read them again. After a wait, coroutines check a QPointer before they touch members.
 */
#include "features/notifications/notification_history_controller.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "features/notifications/notification_history_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "services/location/location_service.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

constexpr std::chrono::seconds kStatusEvery{45};
constexpr std::chrono::seconds kTickEvery{1};

void snackbar(const QString &kind, const QString &title, const QString &text) {
    platform::Message m;
    m.kind = kind;
    m.title = title;
    m.text = text;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

} // namespace

// The order is a contract with value(): the name at index n belongs to case n there, so "age" is
// the seventh name and case 6. A new role goes into both at the same position. The role "key"
// carries the field id.
QList<QByteArray> NotificationHistoryRow::roleNames() {
    return {"key", "title", "body", "statusLabel", "statusIcon", "statusColor", "age", "expanded", "actions"};
}

// A position outside 0 to 8 gives an invalid QVariant.
QVariant NotificationHistoryRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return title;
    case 2: return body;
    case 3: return statusLabel;
    case 4: return statusIcon;
    case 5: return statusColor;
    case 6: return age;
    case 7: return expanded;
    case 8: return actions;
    }
    return {};
}

// Without a GUI application there is no state to follow, and _foreground keeps its initial true,
// so the timers' work is not held back.
NotificationHistoryController::NotificationHistoryController(QObject *parent) : QObject(parent), _entries(this) {
    if (!qGuiApp) return;
    const auto follow = [this](Qt::ApplicationState state) {
        // Inactive counts as foreground because a window that merely lost the focus can still be
        // seen. Hidden and suspended do not count.
        _foreground = state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
    };
    // The signal reports changes only, so the present state has to be read once by hand.
    follow(qGuiApp->applicationState());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, follow);
}

// The timers' callbacks hold `this`.
NotificationHistoryController::~NotificationHistoryController() {
    _statusTimer.cancel();
    _tickTimer.cancel();
}

int NotificationHistoryController::sliderValue() const { return NotificationHistoryRules::sliderFromLimit(_dailyLimit); }
QString NotificationHistoryController::limitPill() const { return NotificationHistoryRules::limitPill(_dailyLimit); }

// The early return keeps a two-way bound text field from signalling again for the text it has just
// been given. The text stays in memory until save().
void NotificationHistoryController::setFocusArea(const QString &text) {
    if (text == _focusArea) return;
    _focusArea = text;
    emit changed();
}

// May be called again: each schedule method cancels its earlier timer first, so there is still one
// chain of each kind.
void NotificationHistoryController::start() {
    loadAll();
    scheduleStatus();
    scheduleTick();
}

// A repeating timer made of single shots: each shot arms the next. The next 45 seconds count from
// the moment the request is started, not from its answer.
void NotificationHistoryController::scheduleStatus() {
    _statusTimer.cancel();
    _statusTimer = platform::Clock::current().singleShot(kStatusEvery, [this] {
        // In the background the chain goes on but asks nothing, so polling resumes by itself at
        // the first shot after the app is back.
        if (inForeground()) platform::fireAndForget(loadAgentStatus(), QStringLiteral("[notifications] status"));
        scheduleStatus();
    });
}

void NotificationHistoryController::scheduleTick() {
    _tickTimer.cancel();
    _tickTimer = platform::Clock::current().singleShot(kTickEvery, [this] {
        // Nothing is counted down here: the signal makes the bindings call statusDetail and
        // statusPill again, and these work out the remaining time from the clock. Without a status
        // there is nothing to recompute.
        if (_status && inForeground()) emit statusChanged();  // the countdown moves
        scheduleTick();
    });
}

void NotificationHistoryController::loadAll() {
    platform::fireAndForget(loadHistory(), QStringLiteral("[notifications] history"));
    platform::fireAndForget(loadPreferences(), QStringLiteral("[notifications] preferences"));
    platform::fireAndForget(loadAgentStatus(), QStringLiteral("[notifications] status"));
}

void NotificationHistoryController::refresh() { platform::fireAndForget(pull(), QStringLiteral("[notifications] refresh")); }

// Runs the three loads side by side and counts itself in _pulls for as long as they take. A
// counter rather than a flag, since pulls may overlap: with two running, the first to end takes it
// from 2 to 1 and refreshing() stays true.
QCoro::Task<> NotificationHistoryController::pull() {
    QPointer<NotificationHistoryController> self(this);
    ++_pulls;
    emit changed();
    std::vector<QCoro::Task<>> loads;
    loads.push_back(loadHistory());
    loads.push_back(loadPreferences());
    loads.push_back(loadAgentStatus());
    // The exception is swallowed here so that the decrement below is still reached; otherwise
    // refreshing() would stay true for good.
    try {
        co_await platform::whenAll(std::move(loads));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[notifications] refresh:" << e.what();
    }
    // The controller may have been destroyed during the wait, and its counter with it.
    if (!self) co_return;
    --_pulls;
    emit changed();
}

void NotificationHistoryController::retry() { platform::fireAndForget(loadHistory(), QStringLiteral("[notifications] history")); }

// Fetches up to 30 entries and replaces the cards only on full success. When the person is not
// signed in, the status is not 200 or the body is malformed, the earlier cards stay and _errorText
// says what happened.
QCoro::Task<> NotificationHistoryController::loadHistory() {
    QPointer<NotificationHistoryController> self(this);
    _loading = true;
    _errorText.clear();
    emit changed();
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) {
        _loading = false;
        _errorText = QStringLiteral("Not signed in");
        emit changed();
        co_return;
    }
    QString error;
    QList<Json> entries;
    try {
        // The uid is percent-encoded so that a character such as "/" or "?" in it cannot change
        // the path.
        const QString path = QStringLiteral("/api/v1/notifications/history-feed/") + QString::fromLatin1(QUrl::toPercentEncoding(*uid)) +
                             QStringLiteral("?limit=30");
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(path);
        const ApiClient::Response response = co_await std::move(asking);
        // Must stand before any use of a member; the catch block needs the same check because the
        // wait can also end by throwing.
        if (!self) co_return;
        if (response.status != 200) {
            error = QStringLiteral("Failed to load notifications");
        } else {
            const Json body = Json::parse(response.body.toStdString());
            if (!body.is_object()) throw std::runtime_error("not an object");
            // A missing or null list counts as an empty history and clears the cards. Any other
            // type that is not an array is an error.
            const Json *list = json::member(body, "notifications");
            if (list && !list->is_null() && !list->is_array()) throw std::runtime_error("not a list");
            if (list && list->is_array())
                for (const Json &e : *list) {
                    // One bad entry rejects the whole answer. The throw lands in the catch below,
                    // so nothing is shown half loaded.
                    if (!e.is_object()) throw std::runtime_error("an entry is not an object");
                    entries.append(e);
                }
        }
    } catch (const std::exception &) {
        if (!self) co_return;
        error = QStringLiteral("Unable to fetch notification history");
    }
    _loading = false;
    _errorText = error;
    if (error.isEmpty()) applyHistory(NotificationHistoryRules::withoutDuplicates(entries));
    emit changed();
}

// Rebuilds the rows and _entryOfKey from the same entries, so that each row key leads to its
// entry. _expanded is left alone, and cards that were open are open again after a reload.
void NotificationHistoryController::applyHistory(const QList<Json> &entries) {
    std::vector<NotificationHistoryRow> rows;
    _entryOfKey.clear();
    // Taken once, so that the ages of one load are measured against the same moment.
    const QDateTime now = platform::Clock::current().now().toDateTime().toLocalTime();
    for (const Json &entry : entries) {
        NotificationHistoryRow row;
        row.id = NotificationHistoryRules::bodyKey(entry);
        // Cards that share a body key expand together, but each keeps its own row.
        QString key = row.id;
        // The first entry keeps the plain body key and later ones get a number: three entries with
        // body key "T|Hi" become "T|Hi", "T|Hi#2" and "T|Hi#3". Unique keys are needed by the map,
        // where a second insert under one key would replace the first.
        for (int n = 2; _entryOfKey.contains(key); ++n) key = row.id + QStringLiteral("#%1").arg(n);
        row.title = json::text(entry, "title");
        row.body = json::text(entry, "body");
        // An entry without a status is shown as sent.
        const QString status = json::present(entry, "status") ? json::text(entry, "status") : QStringLiteral("sent");
        const QString actionId = json::text(entry, "action_id");
        const auto meta = NotificationHistoryRules::statusMeta(status, actionId);
        row.statusLabel = meta.label;
        row.statusIcon = meta.icon;
        row.statusColor = meta.color.name();
        if (json::present(entry, "sent_at")) row.age = NotificationHistoryRules::formatTime(json::text(entry, "sent_at"), now);
        // Looks up the shared body key, so this has to happen before row.id is replaced by the
        // unique key further down.
        row.expanded = _expanded.contains(row.id);
        const QList<NotificationActionModel> actions = NotificationHistoryRules::extractActions(entry);
        // An answered card shows no buttons. Otherwise the first three actions get one, each with
        // its position in the full list, which tapAction extracts again from the same entry and
        // indexes.
        if (!NotificationHistoryRules::isAnswered(actionId, actions))
            for (int i = 0; i < actions.size() && i < 3; ++i)
                row.actions.append(QVariantMap{{QStringLiteral("label"), actions[i].label},
                                               {QStringLiteral("icon"), NotificationHistoryRules::iconForAction(actions[i])},
                                               {QStringLiteral("index"), i}});
        row.id = key;
        _entryOfKey.insert(key, entry);
        rows.push_back(std::move(row));
    }
    // When the model does not take the rows in one step, the list is emptied and filled row by
    // row.
    if (!_entries.replaceAll(rows)) {
        _entries.clear();
        for (auto &r : rows) _entries.append(r);
    }
}

std::optional<Json> NotificationHistoryController::entryOf(const QString &key) const {
    const auto it = _entryOfKey.constFind(key);
    if (it == _entryOfKey.cend()) return std::nullopt;
    return *it;
}

// Translates the row key back to the body key and flips that, then updates each row that shares
// it: a tap on "T|Hi#2" also opens "T|Hi". A key that is no longer in the list is ignored.
void NotificationHistoryController::toggleBody(const QString &key) {
    const std::optional<Json> entry = entryOf(key);
    if (!entry) return;
    const QString bodyKey = NotificationHistoryRules::bodyKey(*entry);
    if (_expanded.contains(bodyKey)) _expanded.remove(bodyKey);
    else _expanded.insert(bodyKey);
    for (int i = 0; i < _entries.count(); ++i) {
        NotificationHistoryRow row = _entries.at(i);
        const std::optional<Json> e = entryOf(row.id);
        if (e && NotificationHistoryRules::bodyKey(*e) == bodyKey) {
            row.expanded = _expanded.contains(bodyKey);
            _entries.update(row);
        }
    }
}

void NotificationHistoryController::openChat(const QString &key) {
    if (const std::optional<Json> entry = entryOf(key)) NotificationService::instance().triggerOpenChatFromHistory(*entry);
}

// Extracts the actions anew rather than keeping them in the row. A stale key or an index outside
// the list does nothing.
void NotificationHistoryController::tapAction(const QString &key, int index) {
    const std::optional<Json> entry = entryOf(key);
    if (!entry) return;
    const QList<NotificationActionModel> actions = NotificationHistoryRules::extractActions(*entry);
    if (index < 0 || index >= actions.size()) return;
    const NotificationActionModel &action = actions[index];
    NotificationService &service = NotificationService::instance();
    // Inside the desktop frame there is nothing to pop: the routing switches the destination.
    if (action.id == u"create_post") {
        service.triggerCreatePostFromHistory(*entry);
    } else if (action.id == u"open_chat" && !NotificationService::routeOpensPostApprovals(action.route.value_or(QString()))) {
        service.triggerOpenChatFromHistory(*entry);
    } else {
        service.triggerActionFromHistory(*entry, action);
    }
}

void NotificationHistoryController::toggleSection() {
    _sectionOpen = !_sectionOpen;
    emit changed();
}

// Several slider positions round to one limit, and only a changed limit is signalled: moving from
// 3.1 to 3.4 stays at 3 and emits nothing.
void NotificationHistoryController::moveSlider(double value) {
    const int limit = NotificationHistoryRules::limitFromSlider(value);
    if (limit == _dailyLimit) return;
    _dailyLimit = limit;
    emit changed();
}

// Values other than these three are dropped, so the view cannot put an unknown word into what
// save() sends.
void NotificationHistoryController::chooseCheckIn(const QString &value) {
    if (value != u"rarely" && value != u"sometimes" && value != u"often") return;
    _checkIn = value;
    emit changed();
}

// Fills the companion's settings and the location settings in one go, with a single signal at the
// end, so the view does not see a mixture of old and new values.
QCoro::Task<> NotificationHistoryController::loadPreferences() {
    QPointer<NotificationHistoryController> self(this);
    _preferencesLoading = true;
    emit changed();
    QCoro::Task<NotificationPreferences> reading = NotificationPreferencesService::getPreferences();
    const NotificationPreferences prefs = co_await std::move(reading);
    if (!self) co_return;
    _dailyLimit = NotificationHistoryRules::limitFromStored(prefs.dailyLimit);
    _focusArea = prefs.customPrompt;
    _checkIn = prefs.checkInPreference;
    _locationConsent = LocationService::consentName(LocationService::getConsent());
    _setPlace = LocationService::setPlace();
    _preferencesLoading = false;
    emit changed();
}

void NotificationHistoryController::save() { platform::fireAndForget(savePreferences(), QStringLiteral("[notifications] save")); }

// A second call while one is running returns at once, so one save is under way at a time. The
// focus text is trimmed for storage only; the field keeps what was typed.
QCoro::Task<> NotificationHistoryController::savePreferences() {
    if (_saving) co_return;
    QPointer<NotificationHistoryController> self(this);
    _saving = true;
    emit changed();
    bool saved = false;
    bool threw = false;
    try {
        QCoro::Task<bool> saving = NotificationPreferencesService::savePreferences(_checkIn, _focusArea.trimmed(), _dailyLimit);
        saved = co_await std::move(saving);
    } catch (const std::exception &) {
        threw = true;
    }
    // Shown before the check on self: the message needs no member, so the person learns the
    // outcome even after leaving the screen.
    if (threw) snackbar(QStringLiteral("error"), QStringLiteral("Error"), QStringLiteral("Something went wrong"));
    else if (saved) snackbar(QStringLiteral("success"), QStringLiteral("Saved"), QStringLiteral("Preferences updated"));
    else snackbar(QStringLiteral("error"), QStringLiteral("Error"), QStringLiteral("Failed to save"));
    if (!self) co_return;
    _saving = false;
    emit changed();
}

QString NotificationHistoryController::quietHoursDescription() {
    return QStringLiteral("From 22:00 to 07:00 I hold back my messages, except an answer to what you have just written.");
}

// The last text serves "approximate" and any other value.
QString NotificationHistoryController::locationDescriptionFor(const QString &consent) {
    if (consent == u"precise") return QStringLiteral("Exact places, so I can tell the studio from the gym.");
    if (consent == u"off") return QStringLiteral("I won't ask where you are, and I won't guess.");
    return QStringLiteral("Rounded to about a kilometre before it leaves this computer — enough to learn your regular places, "
                          "never your doorstep.");
}

// Unlike the settings behind save(), this is stored right away. The new choice is shown before the
// storing has finished.
void NotificationHistoryController::chooseLocation(const QString &consent) {
    if (consent == _locationConsent) return;
    LocationConsent value = LocationConsent::approximate;
    // The initial value already covers "approximate"; an unknown word leaves here, before anything
    // is changed.
    if (consent == u"precise") value = LocationConsent::precise;
    else if (consent == u"off") value = LocationConsent::off;
    else if (consent != u"approximate") return;
    _locationConsent = consent;
    emit changed();
    platform::fireAndForget(LocationService::setConsent(value), QStringLiteral("[notifications] location"));
}

void NotificationHistoryController::chooseSetPlace(const QString &place) {
    // Compares with outer blanks removed and inner ones collapsed, so typing "  North  Pier " over
    // "North Pier" stores nothing.
    if (place.simplified() == _setPlace) return;
    LocationService::setSetPlace(place);
    // Read back from the service, so the field shows what it kept rather than what was typed.
    _setPlace = LocationService::setPlace();
    emit changed();
}

// The guard against a second run sits here; wipeTrail only sets and clears the flag.
void NotificationHistoryController::wipeLocationHistory() {
    if (_wiping) return;
    platform::fireAndForget(wipeTrail(), QStringLiteral("[notifications] wipe"));
}

QCoro::Task<> NotificationHistoryController::wipeTrail() {
    QPointer<NotificationHistoryController> self(this);
    _wiping = true;
    emit changed();
    QCoro::Task<LocationService::WipeResult> wiping = LocationService::wipeTrail();
    const LocationService::WipeResult result = co_await std::move(wiping);
    // Here the message comes after the check, so a wipe that ends once the controller is gone
    // reports nothing.
    if (!self) co_return;
    _wiping = false;
    emit changed();
    // A failure is a failure, whatever was removed before it.
    if (result.error)
        snackbar(QStringLiteral("error"), QStringLiteral("Error"),
                 result.days > 0 ? QStringLiteral("Removed %1 days, then the rest could not be deleted.").arg(result.days)
                                 : QStringLiteral("Your location history could not be deleted."));
    else
        snackbar(QStringLiteral("success"), QStringLiteral("Deleted"),
                 result.days > 0 ? QStringLiteral("Removed %1 days.").arg(result.days) : QStringLiteral("There was nothing stored."));
}

// A failed request, a status other than 200 or a body that is no object leaves the previous status
// and its arrival time in place, so the countdown goes on from the last good answer.
QCoro::Task<> NotificationHistoryController::loadAgentStatus() {
    QPointer<NotificationHistoryController> self(this);
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return;
    try {
        const QString path = QStringLiteral("/api/v1/notifications/agent-status/") + QString::fromLatin1(QUrl::toPercentEncoding(*uid));
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(path);
        const ApiClient::Response response = co_await std::move(asking);
        if (!self || response.status != 200) co_return;
        const Json body = Json::parse(response.body.toStdString());
        if (!body.is_object()) co_return;
        _status = body;
        // Set together with _status: the server's seconds count from this moment.
        _statusArrived = platform::Clock::current().now();
        emit statusChanged();
    } catch (const std::exception &) {
    }
}

// Whole seconds, from microseconds. Without a status the number has no meaning, and
// liveNextCheckSeconds then returns before using it.
qint64 NotificationHistoryController::elapsedSinceStatus() const {
    return (platform::Clock::current().now().micros() - _statusArrived.micros()) / 1000000;
}

namespace {
// A missing status or an empty state reads as "attentive", which the icon and the colour treat as
// their default.
QString statusState(const std::optional<Json> &status) {
    const QString state = status ? json::string(*status, "state") : QString();
    return state.isEmpty() ? QStringLiteral("attentive") : state;
}
} // namespace

QString NotificationHistoryController::statusTitle() const {
    const QString headline = _status ? json::text(*_status, "headline") : QString();
    return headline.isEmpty() ? QStringLiteral("Your companion") : headline;
}

// While resting, the sentence is built from the live countdown instead of the server's text, which
// would grow old between two polls. At zero, or in another state, the server's detail is shown.
QString NotificationHistoryController::statusDetail() const {
    const auto live = NotificationHistoryRules::liveNextCheckSeconds(_status, elapsedSinceStatus());
    if (statusState(_status) == u"resting" && live && *live > 0)
        return QStringLiteral("I'll check in again in ") + NotificationHistoryRules::humanCountdown(*live) + QLatin1Char('.');
    return _status ? json::text(*_status, "detail") : QString();
}

QString NotificationHistoryController::statusReason() const { return _status ? json::text(*_status, "reason") : QString(); }

// Empty when attentive or when the time has run out. Unlike statusDetail, it also counts down for
// "resting_night".
QString NotificationHistoryController::statusPill() const {
    const auto live = NotificationHistoryRules::liveNextCheckSeconds(_status, elapsedSinceStatus());
    if (statusState(_status) == u"attentive" || !live || *live < 1) return {};
    return NotificationHistoryRules::humanCountdown(*live);
}

QString NotificationHistoryController::statusIcon() const {
    const QString state = statusState(_status);
    if (state == u"resting_night") return QStringLiteral("bedtime");
    if (state == u"resting") return QStringLiteral("hourglass_empty");
    return QStringLiteral("favorite");
}

QString NotificationHistoryController::statusColor() const {
    const QString state = statusState(_status);
    if (state == u"resting_night") return QStringLiteral("#6C7BD1");
    if (state == u"resting") return QStringLiteral("#8B7CF6");
    return QStringLiteral("#34D399");
}

} // namespace qh
