/*
 * Turns a request's stored fields into the text, buttons and sizes that cards and rows show,
 * taking wording and limits from RequestContract. fitTitle and bodyTitle work as a pair: the first
 * moves an unwieldy title into the body behind the kind's label, and the second recognises that
 * shape, so headline, bodyThings and rowQuote show the moved text once. The time wording takes the
 * current moment as an argument, which lets metaLine judge age and remaining time against one
 * instant. An empty string means there is nothing to show, and the joining functions drop it along
 * with its separator.
 */
#include "services/requests/request_model.h"
#include <QLocale>
#include <cmath>
#include "services/requests/request_contract.h"
#include "platform/json.h"

namespace qh {

namespace {

// The enum value is the index into the table, so a table must keep its enum's declaration order. N
// comes from the array itself, and a value past the end gives a null string instead of an
// out-of-bounds read.
template <typename E, size_t N>
QString enumName(E value, const char *const (&names)[N]) {
    const auto i = static_cast<size_t>(value);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// These names also serve as keys: fitTitle and bodyTitle pass them to requestKindLabel, so
// renaming one changes which label is looked up.
const char *const kindNames[] = {"approval", "question", "review", "problem"};
const char *const sourceNames[] = {"event", "device", "run", "gate", "other"};
const char *const stateNames[] = {"waiting", "sending", "answered", "elsewhere", "lapsed", "undelivered", "stopped"};
const char *const sizeNames[] = {"full", "row", "line"};
const char *const roleNames[] = {"primary", "decline", "option", "quiet"};

// Halves away from zero, as the lapse wording rounds.
qint64 roundHalfAway(double v) { return static_cast<qint64>(std::round(v)); }

} // namespace

QString nameOf(RequestKind kind) { return enumName(kind, kindNames); }
QString nameOf(RequestSource source) { return enumName(source, sourceNames); }
QString nameOf(RequestState state) { return enumName(state, stateNames); }
QString nameOf(RequestSize size) { return enumName(size, sizeNames); }
QString nameOf(RequestButtonRole role) { return enumName(role, roleNames); }
QString toString(RequestKind kind) { return QStringLiteral("RequestKind.") + nameOf(kind); }
QString toString(RequestSource source) { return QStringLiteral("RequestSource.") + nameOf(source); }
QString toString(RequestState state) { return QStringLiteral("RequestState.") + nameOf(state); }
QString toString(RequestSize size) { return QStringLiteral("RequestSize.") + nameOf(size); }
QString toString(RequestButtonRole role) { return QStringLiteral("RequestButtonRole.") + nameOf(role); }

QString displayTextOf(const RequestThing &thing) {
    return std::visit(
        [](const auto &item) -> QString {
            using T = std::decay_t<decltype(item)>;
            // The last branch takes the remaining alternatives, all of which have a text field. A
            // new body type without one fails to compile here until it gets its own branch.
            if constexpr (std::is_same_v<T, RequestCommand>) return item.command;
            else if constexpr (std::is_same_v<T, RequestWords>) return item.words;
            else if constexpr (std::is_same_v<T, RequestMedia>) return QString();
            else return item.text;
        },
        thing);
}

RequestModel RequestModel::copyWith(const Changes &c) const {
    // A field counts as given when its optional is set, even to an empty value: passing an empty
    // string as answer clears it, while leaving it out keeps the old one.
    RequestModel copy = *this;
    if (c.answer) copy.answer = *c.answer;
    if (c.answeredAt) copy.answeredAt = c.answeredAt;
    if (c.buttons) copy.buttons = *c.buttons;
    if (c.sending) copy.sending = *c.sending;
    if (c.state) copy.state = *c.state;
    if (c.things) copy.things = *c.things;
    if (c.title) copy.title = *c.title;
    return copy;
}

// Undelivered is left out along with waiting and sending, so a request in that state still counts
// as open.
bool RequestModel::settled() const {
    return state == RequestState::answered || state == RequestState::elsewhere || state == RequestState::lapsed
           || state == RequestState::stopped;
}

namespace Requests {

RequestModel fitTitle(const RequestModel &request) {
    const QString t = request.title.trimmed();
    // Length is measured on the trimmed title in UTF-16 units: 140 stay, 141 move. A title that
    // fits returns the request untouched, outer spaces included.
    if (t.size() <= MaxTitleChars && !t.contains(QLatin1Char('\n')) && !t.contains(QLatin1Char('\r'))) return request;
    // The moved title has to come first, because bodyTitle looks at no other item.
    QList<RequestThing> things{RequestText{t, false}};
    things.append(request.things);
    return request.copyWith({.things = things, .title = RequestContract::requestKindLabel(nameOf(request.kind))});
}

std::optional<QString> bodyTitle(const RequestModel &request) {
    // The match is exact, with no separate flag: a request that simply carries its kind's label as
    // title and starts with a text item is treated the same way.
    if (request.title != RequestContract::requestKindLabel(nameOf(request.kind)) || request.things.isEmpty())
        return std::nullopt;
    const auto *text = std::get_if<RequestText>(&request.things.front());
    if (!text || text->text.trimmed().isEmpty()) return std::nullopt;
    return text->text.trimmed();
}

QString headline(const RequestModel &request) { return bodyTitle(request).value_or(request.title); }

bool headlineFromBody(const RequestModel &request) { return bodyTitle(request).has_value(); }

QList<RequestThing> bodyThings(const RequestModel &request) {
    // Drops the first item when it already serves as the headline, so the text doesn't appear
    // twice.
    return bodyTitle(request) ? request.things.mid(1) : request.things;
}

double bodyMaxPaneShare() {
    const std::optional<double> share = RequestContract::bodyMaxPaneShare();
    // Accepts a share strictly between 0 and 1; an absent, NaN or out-of-range value becomes 0.4.
    return share && std::isfinite(*share) && *share > 0 && *share < 1 ? *share : 0.4;
}

RequestFit fitBody(double h) {
    // NaN, infinite, zero or negative heights are laid out as if the pane were 800 high.
    if (!std::isfinite(h) || h <= 0) h = 800;
    const double cardMax = std::max(0.0, h - 16);
    const double wanted = std::floor(h * bodyMaxPaneShare());
    // With a share of 0.4, a height of 800 gives cardMax 784 and a body of min(320, 554) = 320. A
    // height of 300 gives cardMax 284, which leaves 54 after the 230, below 72, so the fit is
    // tight and the body is min(120, 72) = 72.
    if (cardMax - 230 >= 72) return RequestFit{cardMax, std::min(wanted, cardMax - 230), false};
    return RequestFit{cardMax, std::min(wanted, 72.0), true};
}

QString requestAgo(const QDateTime &askedAt, const QDateTime &now) {
    // A time ahead of now, as from a clock that runs fast, is clamped to zero and reads "just
    // now".
    const qint64 m = std::max<qint64>(0, askedAt.msecsTo(now) / 60000);
    if (m < 1) return QStringLiteral("just now");
    if (m < 60) return QString::number(m) + QStringLiteral("m ago");
    if (m / 60 < 24) return QString::number(m / 60) + QStringLiteral("h ago");
    const qint64 days = m / 1440;
    // Weeks start at seven full days, so the division never yields 0: 10079 minutes read "6d ago"
    // and 10080 read "1w ago".
    if (days > 6) return QString::number(m / 10080) + QStringLiteral("w ago");
    return QString::number(days) + QStringLiteral("d ago");
}

QString lapsesIn(const std::optional<QDateTime> &lapsesAt, const QDateTime &now) {
    if (!lapsesAt) return {};
    const qint64 s = now.msecsTo(*lapsesAt) / 1000;
    // Whole minutes, rounded up.
    const qint64 m = s > 0 ? (s + 59) / 60 : -((-s) / 60);
    // Nothing is shown once the time has passed or less than a full second remains. With 61
    // seconds left, (61 + 59) / 60 gives 2 minutes.
    if (m <= 0) return {};
    QString time;
    // Hours run up to two days, then days take over: 90 minutes round to "2 h", 2879 to "48 h",
    // and 2880 become "2 days".
    if (m >= 2880) time = QString::number(roundHalfAway(m / 1440.0)) + QStringLiteral(" days");
    else if (m >= 60) time = QString::number(roundHalfAway(m / 60.0)) + QStringLiteral(" h");
    else time = QString::number(m) + QStringLiteral(" min");
    Json values = Json::object();
    values["time"] = toStd(time);
    return RequestContract::word(QStringLiteral("lapsesIn"), values);
}

// The exact lapse instant already counts as lapsed; a request without a lapse time never does.
bool hasLapsed(const std::optional<QDateTime> &lapsesAt, const QDateTime &now) { return lapsesAt && *lapsesAt <= now; }

QString metaLine(const RequestModel &request, const QDateTime &now) {
    QStringList parts{request.asker.trimmed()};
    if (request.askedAt) parts << requestAgo(*request.askedAt, now);
    parts << lapsesIn(request.lapsesAt, now);
    // A blank asker or an absent lapse time leaves an empty part, which would otherwise show as a
    // stray separator.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

RequestButton open(const QString &label) { return RequestButton{QStringLiteral("open"), label, RequestButtonRole::primary}; }

QList<RequestButton> rowButtons(const RequestModel &request) {
    if (request.kind == RequestKind::review) return {open(RequestContract::word(QStringLiteral("review")))};
    QList<RequestButton> answers;
    for (const RequestButton &b : request.buttons)
        if (b.role != RequestButtonRole::quiet) answers.append(b);
    // Answers appear in a row all together or not at all, so a choice is never hidden: with a
    // limit of 2, three answers give way to one button that opens the card.
    if (!answers.isEmpty() && answers.size() <= RequestContract::limit(QStringLiteral("rowOptionsMax"), 2)) return answers;
    return {open(RequestContract::word(request.kind == RequestKind::question ? QStringLiteral("answer")
                                                                             : QStringLiteral("review")))};
}

QString rowQuote(const RequestModel &request) {
    // Starts from bodyThings so the quote doesn't repeat the headline. Media items yield empty
    // text and are passed over, and the reason is the last resort.
    for (const RequestThing &thing : bodyThings(request)) {
        QString text = displayTextOf(thing);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) return line.trimmed();
    }
    return request.reason.trimmed();
}

QString answeredLabel(const RequestModel &request, const QString &value) {
    // A value that matches a button shows that button's label in full; other values, such as typed
    // replies, are cut to 32 characters plus the ellipsis.
    for (const RequestButton &b : request.buttons)
        if (b.id == value) return b.label;
    if (value.size() <= MaxAnswerLabelChars) return value;
    QString cut = value.left(MaxAnswerLabelChars);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QString settledLead(const QString &title) {
    // Strips closing punctuation so that settledLine can append a colon: "Deploy now?!" becomes
    // "Deploy now". A title of nothing but such marks becomes empty.
    QString lead = title.trimmed();
    while (!lead.isEmpty()) {
        const QChar c = lead.back();
        if (c == QLatin1Char('?') || c == QLatin1Char('.') || c == QLatin1Char('!') || c.isSpace()) lead.chop(1);
        else break;
    }
    return lead;
}

QString stoppedWord() {
    const QString label = RequestContract::status(QStringLiteral("stopped")).trimmed();
    return label.isEmpty() ? QStringLiteral("Stopped") : label;
}

QString cardClock(const QDateTime &time) {
    const QTime t = time.toLocalTime().time();
    // Hours 0 and 12 both show as 12, so 00:05 reads "12:05 AM" and 13:05 reads "1:05 PM".
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString settledLine(const RequestModel &request) {
    // Reads the title field and not the headline, so after fitTitle has moved a title the line
    // leads with the kind's label.
    const QString lead = settledLead(request.title);
    QString outcome;
    Json values = Json::object();
    switch (request.state) {
    case RequestState::answered:
        // Without an answer text there is no outcome to word, and the line falls back to the title
        // alone.
        if (request.answer.isEmpty()) break;
        values["answer"] = toStd(request.answer);
        if (!request.answeredAt) {
            outcome = RequestContract::word(QStringLiteral("answered"), values);
        } else {
            values["time"] = toStd(cardClock(*request.answeredAt));
            outcome = RequestContract::word(QStringLiteral("answeredAt"), values);
        }
        break;
    case RequestState::elsewhere: outcome = RequestContract::word(QStringLiteral("answeredElsewhere")); break;
    case RequestState::lapsed: outcome = RequestContract::word(QStringLiteral("lapsed")); break;
    case RequestState::stopped: outcome = stoppedWord(); break;
    case RequestState::waiting:
    case RequestState::sending:
    case RequestState::undelivered: break;
    }
    if (!lead.isEmpty() && !outcome.isEmpty()) return lead + QStringLiteral(": ") + outcome;
    return lead.isEmpty() ? outcome : lead;
}

int commandPreviewLines() { return RequestContract::limit(QStringLiteral("commandPreviewLines"), 6); }

CommandView commandView(const QString &command, bool showAll) {
    QString text = command;
    // The two-character break must be replaced first; otherwise its carriage return would become a
    // second newline and double the line count.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // Trailing breaks are already gone and don't count towards the limit. An empty command still
    // yields one empty line.
    const QStringList all = text.split(QLatin1Char('\n'));
    const int limit = commandPreviewLines();
    CommandView view;
    // Stays true when showAll is set, which keeps the toggle available for folding back. With a
    // limit of 6, ten lines show six and a toggle given n = 10, the total and not the hidden
    // remainder; six lines show whole with no toggle.
    view.clipped = all.size() > limit;
    view.lines = !view.clipped || showAll ? all : all.mid(0, limit);
    if (view.clipped) {
        Json values = Json::object();
        values["n"] = all.size();
        view.toggle = showAll ? RequestContract::word(QStringLiteral("showLess"))
                              : RequestContract::word(QStringLiteral("showAll"), values);
    }
    return view;
}

// The parameters put no before yes while the list returns yes first. All four are strings, so
// swapped arguments still compile.
QList<RequestButton> yesNo(const QString &noWord, const QString &yesWord, const QString &noValue, const QString &yesValue) {
    return {RequestButton{yesValue, yesWord, RequestButtonRole::primary},
            RequestButton{noValue, noWord, RequestButtonRole::decline}};
}

} // namespace Requests

} // namespace qh
