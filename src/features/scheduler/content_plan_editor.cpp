/*
 * Holds the working copy behind the content plan sheet: a plan is loaded, its fields are copied
 * into members, the edits change those copies, and a save sends the differences through a
 * callback. The plan must be set before editing can start, and the field edits do nothing until it
 * has. The plan object stays untouched as the baseline that both the change test and cancelling
 * compare with or return to. State shown to QML is announced through one shared signal, so a
 * change to any field makes the bindings read again.
 */
#include "features/scheduler/content_plan_editor.h"

#include <QLocale>
#include <algorithm>
#include "features/scheduler/scheduled_post_cards.h"
#include "features/scheduler/scheduled_posts_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
QString peColorText(const QColor &c) { return c.name(QColor::HexArgb); }
// Lowers everything after the first letter, so "tiktok" gives "Tiktok" and "ABC" gives "Abc".
// Blank text comes back as it is.
QString peCapitalised(const QString &key) {
    if (key.trimmed().isEmpty()) return key;
    return key.left(1).toUpper() + key.mid(1).toLower();
}
// The date-time form is tried only when the plain date form fails. Its day is taken as written,
// without conversion to local time. Text that neither form accepts gives an invalid date, which
// callers must test for.
QDate peParsedDay(const QString &text) {
    QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) {
        const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
        if (at.isValid()) day = at.date();
    }
    return day;
}
// Converts to local time before taking the day, so the picker's bounds follow the user's calendar
// and not UTC's.
QDate peToday() { return platform::now().toDateTime().toLocalTime().date(); }
QString peTypeIconOf(const QString &type) {
    if (type == QLatin1String("image")) return QStringLiteral("image");
    if (type == QLatin1String("video")) return QStringLiteral("videocam");
    if (type == QLatin1String("text")) return QStringLiteral("article");
    if (type == QLatin1String("music")) return QStringLiteral("music_note");
    if (type == QLatin1String("narration")) return QStringLiteral("mic");
    return QStringLiteral("article_outlined");
}
} // namespace

ContentPlanEditor::ContentPlanEditor(QObject *parent) : QObject(parent) {}

// The order here is the order of the chips. A plan's platform that is not listed gets no chip, but
// it stays in the edited list and is saved with it.
const QStringList &ContentPlanEditor::platformKeys() {
    static const QStringList keys{QStringLiteral("instagram"), QStringLiteral("x"),      QStringLiteral("tiktok"),
                                  QStringLiteral("youtube"),   QStringLiteral("linkedin"), QStringLiteral("reddit"),
                                  QStringLiteral("facebook"),  QStringLiteral("quarnhold")};
    return keys;
}

const QStringList &ContentPlanEditor::contentTypes() {
    static const QStringList types{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("text"), QStringLiteral("music"),
                                   QStringLiteral("narration")};
    return types;
}

// The flags are set before reset(), whose signal then announces plan, flags and fields together.
// Marking the sheet as shown again undoes an earlier dismissed().
void ContentPlanEditor::setPlan(ContentPlanPtr plan, OnUpdate onUpdate) {
    _plan = std::move(plan);
    _onUpdate = std::move(onUpdate);
    _editing = false;
    _saving = false;
    _shown = true;
    reset();
}

// The callback stays empty when no plan is found or the plan is not editable, and canEdit() is
// then false.
void ContentPlanEditor::openFrom(ScheduledPostsController *controller, const QString &planId) {
    ContentPlanPtr plan = controller ? controller->planById(planId) : nullptr;
    OnUpdate onUpdate;
    if (plan && plan->isEditable()) {
        // The callback may outlive the page, so it holds a guarded pointer. A page that is gone
        // yields false, which _save() treats as an update that was not accepted.
        QPointer<ScheduledPostsController> page(controller);
        onUpdate = [page, plan](ScheduledPostsService::PlanChanges changes) -> QCoro::Task<bool> {
            if (!page) co_return false;
            const bool ok = co_await page->updatePlan(plan, std::move(changes));
            co_return ok;
        };
    }
    setPlan(std::move(plan), std::move(onUpdate));
}

void ContentPlanEditor::openReadOnly(const QString &planJson) {
    // Parsing without exceptions turns malformed text into a discarded value. That is not an
    // object either, so one test covers both cases and the sheet shows no plan.
    const Json json = Json::parse(planJson.toStdString(), nullptr, false);
    if (!json.is_object()) {
        setPlan(nullptr, {});
        return;
    }
    setPlan(std::make_shared<const ContentPlan>(ContentPlan::fromJson(json)), {});
}

void ContentPlanEditor::reset() {
    if (!_plan) {
        _brief.clear(), _contentType.clear(), _platforms.clear(), _scheduledDate.clear(), _tags.clear();
        _autoApprove = false;
    } else {
        _brief = _plan->brief;
        _contentType = _plan->contentType;
        _platforms = _plan->platforms;
        _scheduledDate = _plan->scheduledDate;
        _tags = _plan->tags;
        _autoApprove = _plan->autoApprove;
    }
    emit changed();
}

void ContentPlanEditor::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    emit changed();
}

QString ContentPlanEditor::statusLabel() const { return _plan ? ScheduledPostCards::planStatusLabel(_plan->status) : QString(); }
QString ContentPlanEditor::statusColor() const {
    return peColorText(ScheduledPostCards::planStatusColor(_plan ? _plan->status : QString(), _dark));
}
QString ContentPlanEditor::statusIcon() const {
    const QString s = _plan ? _plan->status : QString();
    if (s == QLatin1String("planned")) return QStringLiteral("event_note");
    if (s == QLatin1String("generating")) return QStringLiteral("auto_awesome");
    if (s == QLatin1String("generated")) return QStringLiteral("check_circle_outline");
    if (s == QLatin1String("failed")) return QStringLiteral("error_outline");
    if (s == QLatin1String("paused")) return QStringLiteral("pause_circle_outline");
    return QStringLiteral("info_outline");
}

// Sorts copies, so the callers' order is kept. Duplicates count: a, a, b differs from a, b, b
// although both have three entries.
bool ContentPlanEditor::_listEquals(const QStringList &a, const QStringList &b) {
    if (a.size() != b.size()) return false;
    QStringList x = a, y = b;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

bool ContentPlanEditor::hasChanges() const {
    if (!_plan) return false;
    return _brief != _plan->brief || _contentType != _plan->contentType || _scheduledDate != _plan->scheduledDate ||
           _autoApprove != _plan->autoApprove || !_listEquals(_platforms, _plan->platforms) || !_listEquals(_tags, _plan->tags);
}

// List order alone is no change: x, tiktok against tiktok, x sends nothing. Once the contents
// differ, the whole new list is sent, not just the added or removed entries. Keep the comparisons
// in step with hasChanges(), which decides whether a save runs.
ScheduledPostsService::PlanChanges ContentPlanEditor::changes() const {
    ScheduledPostsService::PlanChanges c;
    if (!_plan) return c;
    if (_brief != _plan->brief) c.brief = _brief;
    if (_contentType != _plan->contentType) c.contentType = _contentType;
    if (!_listEquals(_platforms, _plan->platforms)) c.platforms = _platforms;
    if (_scheduledDate != _plan->scheduledDate) c.scheduledDate = _scheduledDate;
    if (!_listEquals(_tags, _plan->tags)) c.tags = _tags;
    if (_autoApprove != _plan->autoApprove) c.autoApprove = _autoApprove;
    return c;
}

void ContentPlanEditor::setBrief(const QString &text) {
    if (!_editing || _brief == text) return;
    _brief = text;
    emit changed();
}

QString ContentPlanEditor::typeLabel() const { return peCapitalised(_contentType); }
QString ContentPlanEditor::typeIcon() const { return peTypeIconOf(_contentType); }

QVariantList ContentPlanEditor::typeChips() const {
    QVariantList chips;
    for (const QString &type : contentTypes())
        chips << QVariantMap{{QStringLiteral("key"), type},
                             {QStringLiteral("label"), peCapitalised(type)},
                             {QStringLiteral("icon"), peTypeIconOf(type)},
                             {QStringLiteral("selected"), type == _contentType}};
    return chips;
}

QVariantList ContentPlanEditor::platformChips() const {
    QVariantList chips;
    for (const QString &key : platformKeys()) {
        QColor color = ScheduledPostCards::badgeColor(key, _dark);
        chips << QVariantMap{{QStringLiteral("key"), key},
                             {QStringLiteral("label"), peCapitalised(key)},
                             {QStringLiteral("icon"), ScheduledPostCards::badgeIcon(key)},
                             {QStringLiteral("color"), peColorText(color)},
                             {QStringLiteral("selected"), _platforms.contains(key)}};
    }
    return chips;
}

// With an English locale "2025-03-09" reads "Sunday, March 9, 2025". Text that cannot be parsed is
// shown as stored.
QString ContentPlanEditor::scheduledDateText() const {
    const QDate day = peParsedDay(_scheduledDate);
    return day.isValid() ? QLocale().toString(day, QStringLiteral("dddd, MMMM d, yyyy")) : _scheduledDate;
}

void ContentPlanEditor::setAutoApprove(bool on) {
    if (!_editing || _autoApprove == on) return;
    _autoApprove = on;
    emit changed();
}

bool ContentPlanEditor::showError() const { return _plan && (_plan->isFailed() || _plan->isPaused()) && _plan->lastError.has_value(); }
QString ContentPlanEditor::errorText() const { return _plan ? _plan->lastError.value_or(QString()) : QString(); }

void ContentPlanEditor::startEditing() {
    if (!canEdit() || _editing) return;
    _editing = true;
    emit changed();
}

// Unsaved edits are dropped by copying the plan's fields again.
void ContentPlanEditor::cancelEditing() {
    _editing = false;
    reset();
}

void ContentPlanEditor::setContentType(const QString &type) {
    if (!_editing || _contentType == type) return;
    _contentType = type;
    emit changed();
}

// A platform switched off and on again moves to the end of the list, which the order-blind
// comparison does not count as a change.
void ContentPlanEditor::togglePlatform(const QString &key) {
    if (!_editing) return;
    const qsizetype at = _platforms.indexOf(key);
    if (at >= 0) _platforms.removeAt(at);
    else _platforms << key;
    emit changed();
}

// Duplicates are found after trimming and with case respected, so "Sale" and "sale" can both be
// tags.
bool ContentPlanEditor::addTag(const QString &text) {
    if (!_editing) return false;
    const QString tag = text.trimmed();
    if (tag.isEmpty() || _tags.contains(tag)) return false;
    _tags << tag;
    emit changed();
    return true;
}

void ContentPlanEditor::removeTag(const QString &tag) {
    if (!_editing) return;
    const qsizetype at = _tags.indexOf(tag);
    if (at < 0) return;
    _tags.removeAt(at);
    emit changed();
}

QDate ContentPlanEditor::pickerStart() const {
    const QDate day = peParsedDay(_scheduledDate);
    const QDate first = pickerFirstDay();
    // A past day would lie outside the picker: it opens on today then.
    return day.isValid() && day >= first ? day : first;
}
QDate ContentPlanEditor::pickerFirstDay() const { return peToday(); }
QDate ContentPlanEditor::pickerLastDay() const { return peToday().addDays(365); }

// Stores the day as ISO text, the form peParsedDay() reads first.
void ContentPlanEditor::pickDate(const QDate &day) {
    if (!_editing || !day.isValid()) return;
    const QString text = day.toString(QStringLiteral("yyyy-MM-dd"));
    if (_scheduledDate == text) return;
    _scheduledDate = text;
    emit changed();
}

void ContentPlanEditor::save() { platform::fireAndForget(_save(), QStringLiteral("[ContentPlanEditor] save")); }

QCoro::Task<> ContentPlanEditor::_save() {
    // The saving flag also makes a second call during a running save do nothing.
    if (!hasChanges() || _saving || !_onUpdate) co_return;
    _saving = true;
    emit changed();
    QPointer self(this);
    // The copy lives in the coroutine's frame, so the callable and its captures survive the wait
    // even if setPlan() replaces the member or the editor is destroyed.
    const OnUpdate onUpdate = _onUpdate;
    bool ok = false;
    std::exception_ptr failure;
    try {
        ok = co_await onUpdate(changes());
    } catch (...) {
        // The exception is held back so the saving state can be cleared before it is passed on.
        failure = std::current_exception();
    }
    // The pointer must be tested first, because reading the shown flag of a destroyed editor would
    // be invalid.
    if (!self || !_shown) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    _saving = false;
    // A refused or failed update leaves editing on with the edits intact, so the user can save
    // again.
    if (ok) _editing = false;
    emit changed();
    if (ok) emit closeRequested();
    if (failure) std::rethrow_exception(failure);
}

} // namespace qh
