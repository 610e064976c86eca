/*
 * Fetches the history of the companion's night runs, words it for the panel and sends back the
 * person's marks. load() gets the JSON, NightHistory::parse() turns it into records, and the
 * getters build their views from _records each time they are read. A load starts when the night
 * service reports a new revision, when the app becomes active and when the panel enters the
 * companion thread. A mark shows at once and is taken back if the server does not accept it.
 */
#include "features/agent_chat/page/night_shift_panel_state.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <cmath>

#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/companion/night_shift.h"

namespace qh {

namespace {

// The app-wide collapsed flag: kept while the app runs, whichever panel changes it.
bool g_collapsed = false;

// Trimmed, so a value of spaces only counts as empty in the checks that drop links, drafts, items
// and nights.
QString textOf(const Json &map, const char *key) { return json::text(map, key).trimmed(); }

// Takes a JSON number or a number written as text, so 1.5 and "1.5" both give 1.5. A missing, null
// or unreadable value gives 0.
double numberOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return 0;
    if (v->is_number()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? d : 0;
    }
    bool ok = false;
    const double d = json::text(v).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

std::optional<NightItem> itemOf(const Json &e) {
    if (!e.is_object()) return std::nullopt;
    NightItem item;
    item.thread = textOf(e, "thread");
    item.title = textOf(e, "title");
    item.line = textOf(e, "line");
    // An item needs a title or a line to be worth a place; one of the two is enough.
    if (item.title.isEmpty() && item.line.isEmpty()) return std::nullopt;
    if (const Json *links = json::array(json::member(e, "links")))
        for (const Json &l : *links) {
            if (!l.is_object()) continue;
            NightLink link{textOf(l, "url"), textOf(l, "label")};
            if (link.url.isEmpty()) continue;
            // A link always ends up with something to show: its own label, else the host, else the
            // whole address when no host can be read from it.
            if (link.label.isEmpty()) {
                const QString host = NightLink::hostOf(link.url);
                link.label = host.isEmpty() ? link.url : host;
            }
            item.links << link;
        }
    // A draft counts only when it has text. The recipient may be empty, and nightView() then
    // captions it "A draft for you".
    if (const Json *draft = json::object(json::member(e, "draft")))
        if (const QString text = textOf(*draft, "text"); !text.isEmpty()) item.draft = NightDraft{text, textOf(*draft, "to")};
    const QString feedback = textOf(e, "feedback");
    // An unknown mark is read as no mark, so the rest of the panel deals with just the two known
    // values and empty.
    if (feedback == u"useful" || feedback == u"not_useful") item.feedback = feedback;
    return item;
}

} // namespace

QString NightLink::hostOf(const QString &url) {
    QString host = QUrl(url).host();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    return host;
}

// Entries that are not objects are skipped one by one, so a bad night does not cost the others.
// The order of the answer is kept, and the panel takes the first record as the newest.
QList<NightRecord> NightHistory::parse(const Json &answer) {
    QList<NightRecord> out;
    const Json *nights = answer.is_object() ? json::array(json::member(answer, "nights")) : nullptr;
    if (!nights) return out;
    for (const Json &n : *nights) {
        if (!n.is_object()) continue;
        NightRecord r;
        r.date = textOf(n, "date");
        // The date is what marks and opened nights are looked up by, so a night without one cannot
        // be used.
        if (r.date.isEmpty()) continue;
        if (const Json *items = json::array(json::member(n, "items")))
            for (const Json &e : *items)
                if (auto item = itemOf(e)) r.items << *item;
        r.skipped = textOf(n, "skipped");
        r.credits = numberOf(n, "credits");
        r.searches = int(numberOf(n, "searches"));
        r.reads = int(numberOf(n, "reads"));
        r.seconds = int(numberOf(n, "seconds"));
        r.error = textOf(n, "error");
        out << r;
    }
    return out;
}

// One search, 3 reads and 0.5 credits give "1 search · 3 pages read · 0.50 credits".
QString NightHistory::footer(const NightRecord &r) {
    const QString searches = r.searches == 1 ? QStringLiteral("1 search") : QString::number(r.searches) + QStringLiteral(" searches");
    const QString reads = r.reads == 1 ? QStringLiteral("1 page read") : QString::number(r.reads) + QStringLiteral(" pages read");
    return searches + QStringLiteral(" · ") + reads + QStringLiteral(" · ") + QString::number(r.credits, 'f', 2) + QStringLiteral(" credits");
}

QString NightHistory::skippedLine(const NightRecord &r) {
    return r.skipped.isEmpty() ? QString() : QStringLiteral("Also looked at: ") + r.skipped;
}

QString NightHistory::dayLabel(const QString &date) {
    const QDate d = QDate::fromString(date, Qt::ISODate);
    // Text that is not an ISO date is returned as it came, so the heading still says something.
    return d.isValid() ? QLocale().toString(d, QStringLiteral("dddd, d MMM")) : date;
}

// Pressing the mark that is already set clears it: "useful" on "useful" gives empty, while
// "not_useful" on "useful" switches over.
QString NightHistory::nextFeedback(const QString &current, const QString &pressed) { return current == pressed ? QString() : pressed; }

bool NightHistory::isOpenable(const QString &url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // The scheme alone is not enough: an http address without a host is refused too, as are
    // schemes such as file and mailto.
    return u.isValid() && (scheme == u"http" || scheme == u"https") && !u.host().isEmpty();
}

NightShiftPanelState::NightShiftPanelState(QObject *parent) : QObject(parent) {
    NightShift &night = NightShift::instance();
    // shown() and liveLine() read the night service directly, so its live changes have to be
    // passed on as this panel's own signal.
    connect(&night, &NightShift::liveChanged, this, &NightShiftPanelState::changed);
    connect(&night, &NightShift::revisionChanged, this, [this] { platform::fireAndForget(load(), QStringLiteral("[night]")); });
    // The cast fails when the application object has no GUI part; the panel then simply does
    // without the reload on return.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive) platform::fireAndForget(load(), QStringLiteral("[night]"));
        });
}

NightShiftPanelState::~NightShiftPanelState() = default;

bool NightShiftPanelState::isCompanionThread(const QString &threadId) {
    QString id = threadId.trimmed();
    // The prefix is 9 characters long, so "c_legacy_chat_companion" becomes "chat_companion" and
    // both forms name the same thread.
    if (id.startsWith(QLatin1String("c_legacy_"))) id = id.mid(9);
    return id == QLatin1String("chat_companion");
}

void NightShiftPanelState::setThreadId(const QString &id) {
    if (_threadId == id) return;
    // Read before _threadId changes. Only a move from another thread into the companion thread
    // loads; going between the two forms of its id does not.
    const bool was = isCompanionThread(_threadId);
    _threadId = id;
    if (!was && isCompanionThread(id)) platform::fireAndForget(load(), QStringLiteral("[night]"));
    emit changed();
}

bool NightShiftPanelState::shown() const {
    if (!isCompanionThread(_threadId)) return false;
    // A run in progress shows the panel even before any history has arrived. Otherwise at least
    // one loaded night is needed.
    if (NightShift::instance().running()) return true;
    return _loaded && !_records.isEmpty();
}

bool NightShiftPanelState::collapsed() const { return g_collapsed; }

QString NightShiftPanelState::title() const {
    if (_records.isEmpty()) return QStringLiteral("While you slept");
    return QStringLiteral("While you slept · ") + NightHistory::dayLabel(_records.front().date);
}

QString NightShiftPanelState::liveLine() const {
    NightShift &night = NightShift::instance();
    return night.running() ? QStringLiteral("Working on it now · ") + night.liveLine() : QString();
}

QVariantMap NightShiftPanelState::nightView(const NightRecord &r) const {
    QVariantList items;
    for (qsizetype i = 0; i < r.items.size(); ++i) {
        const NightItem &it = r.items[i];
        QVariantList links;
        for (const NightLink &l : it.links) links << QVariantMap{{"url", l.url}, {"label", l.label}};
        // The index is the item's place in r.items, the same place where mark() and setFeedback()
        // look it up.
        QVariantMap item{{"index", int(i)}, {"title", it.title}, {"line", it.line}, {"links", links}, {"feedback", it.feedback},
                         {"hasDraft", it.draft.has_value()}};
        if (it.draft) {
            item["draftText"] = it.draft->text;
            item["draftCaption"] = it.draft->to.isEmpty() ? QStringLiteral("A draft for you") : QStringLiteral("A draft for ") + it.draft->to;
        }
        items << item;
    }
    QString message;
    // Tested first, because a failed night has no items either and would otherwise read as a quiet
    // one. A night with both an error and items is not failed and shows its items.
    if (r.failed()) message = QStringLiteral("Last night's run did not finish.");
    else if (r.items.isEmpty()) message = QStringLiteral("Nothing worth your time last night.");
    return {{"date", r.date}, {"items", items}, {"message", message}, {"footer", r.failed() ? QString() : NightHistory::footer(r)},
            {"skipped", r.failed() ? QString() : NightHistory::skippedLine(r)}};
}

QVariantMap NightShiftPanelState::newest() const { return _records.isEmpty() ? QVariantMap() : nightView(_records.front()); }

QVariantList NightShiftPanelState::earlier() const {
    QVariantList out;
    // Starts at 1 because newest() shows the first record. At most 6 follow, which together make
    // the 7 nights load() asks for.
    for (qsizetype i = 1; i < _records.size() && i <= 6; ++i) {
        const NightRecord &r = _records[i];
        const QString summary = r.failed()          ? QStringLiteral("Did not finish")
                                : r.items.isEmpty() ? QStringLiteral("Nothing found")
                                : r.items.size() == 1 ? QStringLiteral("1 thing")
                                                      : QString::number(r.items.size()) + QStringLiteral(" things");
        QVariantMap row{{"date", r.date}, {"label", NightHistory::dayLabel(r.date)}, {"summary", summary},
                        {"expanded", _expanded.contains(r.date)}};
        // nightView() words its messages for last night, so they are replaced here for older
        // nights.
        QVariantMap view = nightView(r);
        if (r.failed()) view["message"] = QStringLiteral("That run did not finish.");
        else if (r.items.isEmpty()) view["message"] = QStringLiteral("Nothing worth your time that night.");
        row["view"] = view;
        out << row;
    }
    return out;
}

void NightShiftPanelState::toggleCollapsed() {
    g_collapsed = !g_collapsed;
    emit changed();
}

void NightShiftPanelState::toggleEarlier() {
    _earlierOpen = !_earlierOpen;
    emit changed();
}

void NightShiftPanelState::toggleNight(const QString &date) {
    // remove() returns false when the date was not in the set, so this one line both closes an
    // open night and opens a closed one.
    if (!_expanded.remove(date)) _expanded.insert(date);
    emit changed();
}

bool NightShiftPanelState::openLink(const QString &url) {
    // Links come from pages the night read: nothing but web addresses leaves the app.
    if (!NightHistory::isOpenable(url)) return false;
    // Trimmed just as isOpenable() does, so the address opened is the one that was checked.
    return QDesktopServices::openUrl(QUrl(url.trimmed()));
}

void NightShiftPanelState::copyDraft(const QString &text) {
    if (QClipboard *clip = QGuiApplication::clipboard()) clip->setText(text);
}

void NightShiftPanelState::setFeedback(const QString &date, int index, const QString &value) {
    for (NightRecord &r : _records)
        if (r.date == date && index >= 0 && index < r.items.size()) r.items[index].feedback = value;
    emit changed();
}

void NightShiftPanelState::mark(const QString &date, int index, const QString &pressed) {
    QString previous;
    for (const NightRecord &r : _records)
        if (r.date == date && index >= 0 && index < r.items.size()) previous = r.items[index].feedback;
    const QString value = NightHistory::nextFeedback(previous, pressed);
    // The old mark has been read above, before this overwrites it; sendMark() needs it to undo the
    // change.
    setFeedback(date, index, value);
    platform::fireAndForget(sendMark(date, index, value, previous), QStringLiteral("[night]"));
}

// The arguments are taken by value because the coroutine outlives the call in mark(). An empty
// value is sent when the person cleared the mark.
QCoro::Task<> NightShiftPanelState::sendMark(QString date, int index, QString value, QString previous) {
    QPointer<NightShiftPanelState> self(this);
    bool ok = false;
    try {
        const Json body{{"date", toStd(date)}, {"index", index}, {"value", toStd(value)}};
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(QStringLiteral("/api/agent/companion/night/feedback"), body);
        const ApiClient::Response r = co_await std::move(sending);
        ok = r.status == 200;
    } catch (...) {
        ok = false;
    }
    // A refused request and a thrown error end the same way, with the old mark back. The pointer
    // is checked first, as the panel may have gone during the wait.
    if (self && !ok) self->setFeedback(date, index, previous);
}

QCoro::Task<> NightShiftPanelState::load() {
    QPointer<NightShiftPanelState> self(this);
    try {
        QCoro::Task<ApiClient::Response> asking =
            ApiClient::get(QStringLiteral("/api/agent/companion/night/history?limit=7"), {}, std::chrono::milliseconds(20'000));
        const ApiClient::Response r = co_await std::move(asking);
        // Any other status leaves the records already shown in place.
        if (!self || r.status != 200) co_return;
        // Overlapping loads: the last answer to arrive wins.
        _records = NightHistory::parse(parseJson(r.body));
        _loaded = true;
        emit changed();
    } catch (...) {
    }
}

} // namespace qh
