/*
 * Turns the stored record of a device ask into the request shown to the person. deviceAsk() runs
 * two steps: deviceAskFields() reads the record and settles its outcome against the given time,
 * then deviceFields() builds texts, buttons and state from those fields alone. The second step
 * knows no clock, so whoever fills DeviceAskFields directly must set the outcome first. The
 * readers s() and date() turn absent or null values into empty results, so incomplete records
 * still give a request. A separate helper finds the loop card behind an ask from its conversation
 * id.
 */
#include "services/requests/request_from.h"
#include <QRegularExpression>
#include <QUrl>
#include "services/requests/approval_words.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/time/timestamp.h"

namespace qh {

namespace {

bool startsWithAny(const QString &text, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p))) return true;
    return false;
}

std::optional<QString> nonEmpty(const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

// Where an ask's address points: its host as written (QUrl would lower-case an app's name),
// else its path without slashes; none when it does not parse.
std::optional<QString> placeOf(const QString &text) {
    const QUrl url(text);
    if (!url.isValid()) return std::nullopt;
    // Without a host the path is all there is to show: "about:blank" gives "blank".
    if (url.host().isEmpty()) return url.path().remove(QLatin1Char('/'));
    const qsizetype from = text.indexOf(QLatin1String("://"));
    if (from < 0) return url.host();
    QString authority = text.mid(from + 3);
    // Without a "/", "?" or "#" indexOf gives -1, and left(-1) keeps the whole text.
    authority = authority.left(authority.indexOf(QRegularExpression(QStringLiteral("[/?#]"))));
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon > 0 && !authority.endsWith(QLatin1Char(']')))
        authority = authority.left(colon);
    // The hand-cut text is used only when it differs from QUrl's host in case alone, as "Excel"
    // does from "excel". Otherwise the parsed host is shown, so a slip in the cutting cannot
    // display a different host.
    return authority.compare(url.host(), Qt::CaseInsensitive) == 0 ? authority : url.host();
}

} // namespace

QString RequestFrom::s(const Json *value) {
    if (!value || value->is_null()) return {};
    return json::text(value).trimmed();
}

QString RequestFrom::s(const Json &map, const char *key) { return s(json::member(map, key)); }

RequestContract::CardWords RequestFrom::card(const QString &kind) {
    if (auto w = RequestContract::cardWords(kind)) return *w;
    if (auto w = RequestContract::cardWords(QStringLiteral("generic"))) return *w;
    return {};
}

std::optional<QDateTime> RequestFrom::date(const Json *value) {
    if (!value) return std::nullopt;
    // The wrapped form counts microseconds, while a bare integer below counts milliseconds. A
    // number with a fraction matches neither and gives no date.
    if (const Json *micros = json::member(*value, "__timestamp"); micros && micros->is_number_integer())
        return platform::Timestamp::fromMicros(micros->get<std::int64_t>()).toDateTime().toLocalTime();
    if (value->is_number_integer()) return QDateTime::fromMSecsSinceEpoch(value->get<std::int64_t>()).toLocalTime();
    if (value->is_string()) {
        const QString text = json::string(value).trimmed();
        if (text.isEmpty()) return std::nullopt;
        // ISO text without an offset is read as local time; text with one is converted.
        QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid()) return std::nullopt;
        return parsed.toLocalTime();
    }
    return std::nullopt;
}

bool RequestFrom::closedAsStopped(const Json &record) {
    const QString status = s(record, "status");
    if (status == QLatin1String("stopped")) return true;
    const Json *reason = json::member(record, "closedReason");
    // The snake_case key is read only when the camelCase one is absent.
    if (!reason) reason = json::member(record, "closed_reason");
    // The reason counts only with one of these three closing statuses, so a record that was
    // approved or denied keeps its answer even if its reason says "stopped".
    return s(reason) == QLatin1String("stopped")
           && (status == QLatin1String("expired") || status == QLatin1String("cancelled") || status == QLatin1String("withdrawn"));
}

std::chrono::seconds RequestFrom::deviceAskLapse() {
    // 300 seconds apply when the contract sets no limit. deviceOutcome() and deviceFields() both
    // use this value, so the shown deadline and the change to lapsed agree.
    return std::chrono::seconds(RequestContract::limit(QStringLiteral("deviceAskLapseSeconds"), 300));
}

std::optional<QString> RequestFrom::requesterLabel(const Json &requester) {
    if (!requester.is_object() || requester.empty()) return std::nullopt;
    // The label wins over the kind: {"kind": "phone"} gives "your phone", and a map with neither
    // gives "another device".
    QString label = s(requester, "label");
    if (label.isEmpty()) label = s(requester, "kind");
    if (label.isEmpty()) return QStringLiteral("another device");
    return QStringLiteral("your ") + label;
}

std::optional<ApprovalCardAnswer> RequestFrom::deviceOutcome(const Json &record, const QDateTime &now) {
    // Must come before the status checks: a record "expired" because its work was stopped would
    // otherwise be reported as lapsed.
    if (closedAsStopped(record)) return ApprovalCardAnswer::stopped;
    QString status = s(record, "status");
    if (status.isEmpty()) status = QStringLiteral("pending_approval");
    if (status == QLatin1String("approved")) return ApprovalCardAnswer::allowed;
    if (status == QLatin1String("denied")) return ApprovalCardAnswer::denied;
    if (status == QLatin1String("expired")) return ApprovalCardAnswer::lapsed;
    // Any status not handled above, a missing one included, is judged by age. With a limit of 300
    // seconds, an ask made at 12:00:00 lapses at 12:05:00 exactly. Without a readable "createdAt"
    // it stays open.
    if (const auto asked = date(json::member(record, "createdAt")); asked && asked->secsTo(now) >= deviceAskLapse().count())
        return ApprovalCardAnswer::lapsed;
    return std::nullopt;
}

DeviceAskFields RequestFrom::deviceAskFields(const Json &record, const QDateTime &now, const QString &here) {
    DeviceAskFields f;
    f.outcome = deviceOutcome(record, now);
    f.action = s(record, "action");
    f.detail = s(record, "detail");
    f.url = s(record, "url");
    f.what = s(record, "what");
    f.reason = s(record, "reason");
    // Target and change are copied untrimmed and only from strings, so the indentation of code or
    // of a file change survives; the texts read through s() are trimmed.
    if (const Json *target = json::member(record, "target"); target && target->is_string()) f.target = json::string(target);
    if (const Json *change = json::member(record, "change"); change && change->is_string()) f.change = json::string(change);
    f.rememberLabel = nonEmpty(s(record, "rememberLabel"));
    f.rememberNote = nonEmpty(s(record, "rememberNote"));
    f.agentName = nonEmpty(s(record, "agentName"));
    f.attended = !json::isFalse(record, "attended");
    f.requesterLabel = requesterLabel(json::valueOf(record, "requester"));
    f.askedAt = date(json::member(record, "createdAt"));
    // A lapsed ask was answered by nobody, so a "decidedAt" in its record is not passed on as an
    // answer time.
    if (f.outcome != ApprovalCardAnswer::lapsed) f.answeredAt = date(json::member(record, "decidedAt"));
    const QString decidedOn = s(record, "decidedOn").trimmed();
    // Both ids must be known and differ. If either is empty, the answer counts as given here.
    f.answeredElsewhere = !decidedOn.isEmpty() && !here.trimmed().isEmpty() && decidedOn != here.trimmed();
    f.id = s(record, "id");
    f.conversationId = s(record, "conversationId");
    return f;
}

RequestModel RequestFrom::deviceAsk(const Json &record, const QDateTime &now, const QString &here) {
    return deviceFields(deviceAskFields(record, now, here));
}

RequestModel RequestFrom::deviceFields(const DeviceAskFields &f) {
    const ApprovalWords words = ApprovalWords::of(f.action, f.target, f.what, f.agentName, f.attended, f.reason, f.requesterLabel);
    // Decides two things below: how the place is marked, and whether the footnote about the paused
    // browser appears.
    const bool local = startsWithAny(f.url, {"app://", "device://", "shell://", "install://", "code://"});
    const std::optional<QString> place = placeOf(f.url);

    RequestModel r;
    if (!words.detail.isEmpty()) r.things << RequestText{words.detail};
    // Without a description the person sees the detail, or else the action, as plain text and the
    // target is not shown. With one, the question already carries the meaning and the target
    // appears as a command.
    if (f.what.isEmpty()) {
        const QString text = !f.detail.trimmed().isEmpty() ? f.detail.trimmed() : f.action.trimmed();
        if (!text.isEmpty()) r.things << RequestText{text};
    } else if (!f.target.trimmed().isEmpty()) {
        r.things << RequestCommand{f.target.trimmed()};
    }
    if (!f.change.trimmed().isEmpty()) r.things << RequestCommand{f.change};
    if (!startsWithAny(f.url, {"shell://", "code://", "device://", "install://"}) && place && !place->isEmpty()) {
        const QString text = f.url.startsWith(QLatin1String("app://"))
                                 ? QStringLiteral("in ") + *place + QStringLiteral(", on this computer")
                                 : *place;
        r.things << RequestPlace{text, local};
    }
    // The note explains the "always" button added below under the same condition; the two must
    // stay together. A rememberNote of "Documents" gives "\"Always\" covers Documents and what is
    // in it."
    if (f.rememberLabel) {
        const QString note = f.rememberNote ? f.rememberNote->trimmed() : QString();
        r.things << RequestNote{note.isEmpty() ? QStringLiteral("You can take \"always\" back in settings.")
                                               : QStringLiteral("\"Always\" covers ") + note
                                                     + QStringLiteral(" and what is in it. You can take it back in settings.")};
    }
    r.buttons = {RequestButton{QStringLiteral("allow"), words.yes, RequestButtonRole::primary},
                 RequestButton{QStringLiteral("deny"), words.no, RequestButtonRole::decline}};
    if (f.rememberLabel) r.buttons << RequestButton{QStringLiteral("always"), *f.rememberLabel, RequestButtonRole::quiet};

    r.state = RequestState::waiting;
    if (f.outcome) {
        switch (*f.outcome) {
        case ApprovalCardAnswer::allowed:
        // Allowed and denied share a state; which one it was shows only in r.answer, set further
        // down.
        case ApprovalCardAnswer::denied: r.state = f.answeredElsewhere ? RequestState::elsewhere : RequestState::answered; break;
        case ApprovalCardAnswer::lapsed: r.state = RequestState::lapsed; break;
        case ApprovalCardAnswer::stopped: r.state = RequestState::stopped; break;
        }
    }
    r.id = f.id;
    r.sourceId = f.id;
    r.kind = RequestKind::approval;
    r.title = words.question;
    r.asker = f.agentName ? f.agentName->trimmed() : QString();
    r.askedAt = f.askedAt;
    if (f.askedAt) r.lapsesAt = f.askedAt->addSecs(deviceAskLapse().count());
    r.reason = words.why;
    // The answer words are filled only for an answer given on this computer. One given elsewhere
    // keeps its time but not its words.
    if (r.state != RequestState::answered) {
    } else if (f.outcome == ApprovalCardAnswer::allowed) {
        r.answer = words.yes;
    } else if (f.outcome == ApprovalCardAnswer::denied) {
        r.answer = words.no;
    }
    r.answeredAt = f.answeredAt;
    if (!local) r.footnote = QStringLiteral("The browser is paused until you answer.");
    r.source = RequestSource::device;
    r.conversationId = f.conversationId;
    return r;
}

std::optional<QString> ComputerAsks::runCardId(const Json &record) {
    // The lazy +? leaves an optional run suffix out of the captured id:
    // "chat_run_lp_ab12_12345678T1234" gives "lp_ab12". A greedy match would swallow the suffix,
    // since its characters are allowed in the id too.
    static const platform::text::EcmaRegex pattern(QStringLiteral("^chat_run_(lp_[A-Za-z0-9_-]+?)(?:_\\d{8}T\\d{4})?$"));
    QString id = RequestFrom::s(record, "conversationId");
    // The prefix is 9 characters long and is cut first because the pattern is anchored at
    // "chat_run_".
    if (id.startsWith(QLatin1String("c_legacy_"))) id = id.mid(9);
    const auto m = pattern.match(id);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

} // namespace qh
