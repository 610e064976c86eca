/*
 * Turns tool calls into the words a person reads: a line per step, the detail behind it, a summary
 * of many steps and the time they took. The tool's name picks the wording, by exact match in
 * stepKind and by word patterns in classifyTool. stepLine takes its subject from stepSubject,
 * which also gives summariseActivity the identity it counts by. JSON results pass through
 * resultOf, which lifts wrapped fields to the top. Missing or unexpected values become empty
 * strings or objects, so callers test for empty.
 */
#include "features/agent_chat/turn/steps/step_wording.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <cmath>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/percent_decoding.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Every pattern of the step wording, compiled once.
struct SwPatterns {
    EcmaRegex webSearch{QStringLiteral("^(web_search|search_the_web|search_web|google_search)$")};
    EcmaRegex webPage{QStringLiteral("^(read_page|read_url|fetch_url|fetch_page|web_fetch|browse_page)$")};
    EcmaRegex file{QStringLiteral("^(read_file|read_document|read_pdf)$")};
    // At least ten digits and an underscore, then optionally eight lowercase hex digits and
    // another underscore. 1700000000_0a1b2c3d_plan.pdf loses both parts, while 12345_plan.pdf
    // stays whole.
    EcmaRegex uploadPrefix{QStringLiteral("^\\d{10,}_(?:[0-9a-f]{8}_)?")};
    // The :// is required, so a Windows path such as C:\docs\a.pdf does not count as having a
    // scheme and is split as a path.
    EcmaRegex hasScheme{QStringLiteral("^[a-z][a-z0-9+.-]*://"), EcmaRegex::IgnoreCase};
    EcmaRegex looksLikeJson{QStringLiteral("^\\s*[{\\[]")};
    EcmaRegex spaces{QStringLiteral("\\s+"), EcmaRegex::Global};
    EcmaRegex webUrl{QStringLiteral("^https?://"), EcmaRegex::IgnoreCase};
    EcmaRegex webUrlLead{QStringLiteral("^https?://(www\\.)?"), EcmaRegex::IgnoreCase};
    EcmaRegex www{QStringLiteral("^www\\.")};
    EcmaRegex markdownLink{QStringLiteral("\\[([^\\]\\n]+)\\]\\((https?://[^)\\s]+)\\)"), EcmaRegex::IgnoreCase};
    EcmaRegex pathSplit{QStringLiteral("[\\\\/]")};
    EcmaRegex trailingDots{QStringLiteral("[….]+$")};
    // From here on a word must fill a whole part between underscores: read matches read_notes but
    // not thread_list. Names are lowercased before they are matched, so these tool patterns need
    // no IgnoreCase.
    EcmaRegex skill{QStringLiteral("(^|_)(skill|skills)(_|$)")};
    EcmaRegex published{QStringLiteral("(^|_)(publish|upload)(_|$)")};
    EcmaRegex searched{QStringLiteral("(^|_)(search|find|catalog|recall|lookup)(_|$)")};
    EcmaRegex read{QStringLiteral("(^|_)(read|view|inspect|measure|get|history)(_|$)")};
    EcmaRegex generated{QStringLiteral("(^|_)(generation|generate|compose|render|compile|build)(_|$)")};
    EcmaRegex music{QStringLiteral("(^|_)(music|song)(_|$)")};
    EcmaRegex edited{QStringLiteral(
        "(^|_)(write|update|add|set|remove|delete|reorder|attach|trim|tag|edit|undo|redo|import|save)(_|$)")};
    QList<std::pair<EcmaRegex, QString>> fieldLabels{
        {EcmaRegex(QStringLiteral("^(path|file|file_path|filepath|filename|file_name)$"), EcmaRegex::IgnoreCase), QStringLiteral("File")},
        {EcmaRegex(QStringLiteral("^(folder|dir|directory|cwd)$"), EcmaRegex::IgnoreCase), QStringLiteral("Folder")},
        {EcmaRegex(QStringLiteral("^(command|cmd)$"), EcmaRegex::IgnoreCase), QStringLiteral("Command")},
        {EcmaRegex(QStringLiteral("^(query|q|search|search_query)$"), EcmaRegex::IgnoreCase), QStringLiteral("Query")},
        {EcmaRegex(QStringLiteral("^(url|link|href)$"), EcmaRegex::IgnoreCase), QStringLiteral("Link")},
        {EcmaRegex(QStringLiteral("^(to|recipient|chat)$"), EcmaRegex::IgnoreCase), QStringLiteral("To")},
        {EcmaRegex(QStringLiteral("^(title|name|subject)$"), EcmaRegex::IgnoreCase), QStringLiteral("Title")},
    };
};

const SwPatterns &swPatterns() {
    static const SwPatterns p;
    return p;
}

// Keys are the lowercase first word of a wording. pastTense leaves a word that is not listed as it
// is, so a wording with another verb needs its own pair.
const QHash<QString, QString> &swPastTable() {
    static const QHash<QString, QString> table = [] {
        const char *pairs[][2] = {
            {"adding", "Added"}, {"adjusting", "Adjusted"}, {"analysing", "Analysed"}, {"analyzing", "Analyzed"},
            {"applying", "Applied"}, {"asking", "Asked"}, {"attaching", "Attached"}, {"browsing", "Browsed"},
            {"building", "Built"}, {"calculating", "Calculated"}, {"calling", "Called"}, {"checking", "Checked"},
            {"choosing", "Chose"}, {"clicking", "Clicked"}, {"comparing", "Compared"}, {"composing", "Composed"},
            {"connecting", "Connected"}, {"converting", "Converted"}, {"copying", "Copied"}, {"counting", "Counted"},
            {"creating", "Created"}, {"customising", "Customised"}, {"customizing", "Customized"}, {"cutting", "Cut"},
            {"delegating", "Delegated"}, {"deleting", "Deleted"}, {"downloading", "Downloaded"}, {"drafting", "Drafted"},
            {"editing", "Edited"}, {"exporting", "Exported"}, {"fetching", "Fetched"}, {"finding", "Found"},
            {"finishing", "Finished"}, {"generating", "Generated"}, {"getting", "Got"}, {"handing", "Handed"},
            {"importing", "Imported"}, {"inspecting", "Inspected"}, {"listening", "Listened"}, {"listing", "Listed"},
            {"loading", "Loaded"}, {"looking", "Looked"}, {"making", "Made"}, {"managing", "Managed"},
            {"measuring", "Measured"}, {"mixing", "Mixed"}, {"moving", "Moved"}, {"navigating", "Navigated"},
            {"noting", "Noted"}, {"opening", "Opened"}, {"pausing", "Paused"}, {"planning", "Planned"},
            {"posting", "Posted"}, {"preparing", "Prepared"}, {"pulling", "Pulled"}, {"reading", "Read"},
            {"recalling", "Recalled"}, {"recording", "Recorded"}, {"remembering", "Remembered"}, {"removing", "Removed"},
            {"renaming", "Renamed"}, {"rendering", "Rendered"}, {"reordering", "Reordered"}, {"replying", "Replied"},
            {"researching", "Researched"}, {"reviewing", "Reviewed"}, {"running", "Ran"}, {"saving", "Saved"},
            {"scheduling", "Scheduled"}, {"scrolling", "Scrolled"}, {"searching", "Searched"}, {"sending", "Sent"},
            {"setting", "Set"}, {"splitting", "Split"}, {"starting", "Started"}, {"stopping", "Stopped"},
            {"studying", "Studied"}, {"summarising", "Summarised"}, {"summarizing", "Summarized"}, {"swapping", "Swapped"},
            {"syncing", "Synced"}, {"tagging", "Tagged"}, {"taking", "Took"}, {"transcribing", "Transcribed"},
            {"translating", "Translated"}, {"trimming", "Trimmed"}, {"typing", "Typed"}, {"updating", "Updated"},
            {"uploading", "Uploaded"}, {"using", "Used"}, {"viewing", "Viewed"}, {"waiting", "Waited"},
            {"watching", "Watched"}, {"working", "Worked"}, {"writing", "Wrote"},
        };
        QHash<QString, QString> t;
        for (const auto &p : pairs) t.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
        return t;
    }();
    return table;
}

// Missing, non-string and blank values all come back as an empty string, so callers need only one
// test before they try the next key.
QString swStr(const Json *v) {
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()).trimmed() : QString();
}

// Gives an empty object for anything else, so member lookups on the answer need no check of their
// own.
Json swObj(const Json *v) {
    return v && v->is_object() ? *v : Json::object();
}

Json swArgs(const ActivityTool &tool) {
    return tool.args ? swObj(&*tool.args) : Json::object();
}

bool swFiniteNumber(const Json *v) {
    return v && v->is_number() && std::isfinite(v->get<double>());
}

QString swCollapsed(const QString &text) {
    return swPatterns().spaces.replace(text.trimmed(), QStringLiteral(" "));
}

QString swFirstUpper(const QString &s) {
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

QString swFirstLower(const QString &s) {
    return s.isEmpty() ? s : s.left(1).toLower() + s.mid(1);
}

// The first of keys whose value is text and not blank, trimmed.
QString swFirstText(const Json &map, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        const QString s = swStr(json::member(map, key));
        if (!s.isEmpty()) return s;
    }
    return {};
}

QString swSearchQuery(const Json &args) {
    const QString q = swStr(json::member(args, "query"));
    return q.isEmpty() ? swStr(json::member(args, "q")) : q;
}

QString swPageUrl(const Json &args) {
    const QString u = swStr(json::member(args, "url"));
    return u.isEmpty() ? swStr(json::member(args, "link")) : u;
}

QString swOtherWording(const ActivityTool &tool, const QString &wording) {
    return wording.isEmpty() ? (tool.wording ? tool.wording->trimmed() : QString()) : wording;
}

bool swIsWebUrl(const QString &s) {
    return swPatterns().webUrl.hasMatch(s);
}

struct SwClause {
    const char *lead;
    const char *one;
    const char *many;
};

SwClause swClauseWords(ActivityVerb v) {
    switch (v) {
    case ActivityVerb::page: return {"read", "page", "pages"};
    case ActivityVerb::read: return {"read", "file", "files"};
    case ActivityVerb::searched: return {"ran", "search", "searches"};
    case ActivityVerb::generated: return {"generated", "image", "images"};
    case ActivityVerb::music: return {"made", "song", "songs"};
    case ActivityVerb::edited: return {"made", "edit", "edits"};
    case ActivityVerb::published: return {"prepared", "post", "posts"};
    case ActivityVerb::skill: return {"used", "skill", "skills"};
    case ActivityVerb::used: return {"used", "tool", "tools"};
    }
    return {"used", "tool", "tools"};
}

// A count of 1 gives "read 1 file" and 3 gives "read 3 files". The lead stays lowercase because
// clauses are joined into one sentence and only its start is raised.
QString swClause(ActivityVerb v, int count) {
    const SwClause c = swClauseWords(v);
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(c.lead)).arg(count).arg(QLatin1String(count == 1 ? c.one : c.many));
}

} // namespace

// Lengths are in UTF-16 units. The cut stops at n - 1 to leave room for the ellipsis, and spaces
// before it are dropped: "abc defg" with n = 5 is cut to four units, then becomes "abc…", one
// shorter than allowed.
QString StepWording::clip(const QString &text, qsizetype n) {
    if (text.size() <= n) return text;
    QString cut = platform::text::cutUtf16(text, n - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QString StepWording::num(double value) {
    // Whole numbers print without a decimal part, so 3.0 gives 3. The 1e15 bound keeps the cast
    // inside qint64; larger values, fractions and non-finite values go through numberText.
    if (std::isfinite(value) && value == std::floor(value) && (value == 0 || std::fabs(value) < 1e15))
        return QString::number(qint64(value));
    QString s = platform::text::numberText(value);
    if (s.endsWith(QLatin1String(".0"))) s.chop(2);
    return s;
}

QString StepWording::hostOf(const QString &url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty() || u.host().isEmpty()) return {};
    static const QHash<QString, int> defaults{{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}};
    QString host = u.host();
    const int port = u.port();
    // Only a port that differs from the scheme's default is kept: https on 8443 ends in :8443, on
    // 443 it shows the host alone. A scheme outside the table has no default, so a port given with
    // it stays.
    if (port != -1 && defaults.value(u.scheme().toLower(), -1) != port) host += QLatin1Char(':') + QString::number(port);
    const auto m = swPatterns().www.match(host);
    return m.hasMatch() ? host.mid(m.capturedLength()) : host;
}

Json StepWording::resultOf(const std::optional<QString> &raw) {
    Json value;
    // Text that does not start like JSON is not parsed; value stays null and swObj turns it into
    // an empty object. A top-level array ends up as an empty object the same way.
    if (raw && swPatterns().looksLikeJson.hasMatch(*raw)) value = parseJson(raw->toStdString());
    Json outer = swObj(&value);
    if (outer.contains("results") || outer.contains("organic") || outer.contains("title")) return outer;
    for (const char *key : {"data", "result", "output"}) {
        const Json *inner = json::member(outer, key);
        if (inner && inner->is_object() && !inner->empty()) {
            // The first wrapper holding a non-empty object is laid over the outer fields, and its
            // values win on a clash. {"ok":true,"data":{"title":"A"}} gains title while ok and
            // data stay. Only one level is opened, so an object nested inside the wrapper remains
            // under its own key.
            Json merged = outer;
            for (auto it = inner->begin(); it != inner->end(); ++it) merged[it.key()] = it.value();
            return merged;
        }
    }
    return outer;
}

QString StepWording::withoutUploadPrefix(const QString &name) {
    const auto m = swPatterns().uploadPrefix.match(name);
    return m.hasMatch() ? name.mid(m.capturedEnd()) : name;
}

QString StepWording::attachmentFileName(const QString &text) {
    const QUrl resolved = QUrl(QStringLiteral("https://x/")).resolved(QUrl(text, QUrl::TolerantMode));
    if (!resolved.isValid()) return QStringLiteral("Document");
    // The path stays percent-encoded until its last part is taken, so an encoded slash inside a
    // file name is not mistaken for a separator. A query is not part of the path and drops out.
    const QString path = resolved.path(QUrl::FullyEncoded);
    const QString last = path.section(QLatin1Char('/'), -1);
    const auto decoded = platform::text::percentDecoded(last);
    if (!decoded) return QStringLiteral("Document");
    const QString name = withoutUploadPrefix(*decoded);
    return name.isEmpty() ? QStringLiteral("Document") : name;
}

QString StepWording::fileNameOf(const QString &text) {
    if (text.isEmpty()) return {};
    // Addresses and paths from the root go through URL rules, with percent decoding; other text is
    // split at both kinds of slash, so docs\a.pdf and docs/a.pdf both give a.pdf.
    if (swPatterns().hasScheme.hasMatch(text) || text.startsWith(QLatin1Char('/'))) return attachmentFileName(text);
    const QStringList parts = swPatterns().pathSplit.split(text);
    const QString name = withoutUploadPrefix(parts.isEmpty() ? text : parts.last());
    return name.isEmpty() ? text : name;
}

// Splits a wording into its action and its subject. Text from the spaced arrow onwards is dropped
// first, so "Reading · notes.txt  →  12 lines" gives "Reading" and "notes.txt". Without a middle
// dot, all that is left is the action.
std::pair<QString, QString> StepWording::splitWording(const QString &wording) {
    QString w = wording;
    const qsizetype arrow = w.indexOf(QStringLiteral("  \u2192  "));
    if (arrow > 0) w = w.left(arrow);
    w = w.trimmed();
    const qsizetype dot = w.indexOf(QStringLiteral(" \u00B7 "));
    if (dot > 0) return {w.left(dot).trimmed(), w.mid(dot + 3).trimmed()};
    return {w, QString()};
}

StepKind StepWording::stepKind(const QString &toolName) {
    const QString n = toolName.toLower();
    const SwPatterns &p = swPatterns();
    if (p.webSearch.hasMatch(n)) return StepKind::webSearch;
    if (p.webPage.hasMatch(n)) return StepKind::webPage;
    if (p.file.hasMatch(n)) return StepKind::file;
    return StepKind::other;
}

// The first match wins, so the order decides names that fit several patterns. read_page would pass
// as a file read if pages were not tested first, read_skill counts as a skill, and search_and_edit
// as a search.
ActivityVerb StepWording::classifyTool(const QString &toolName) {
    const QString n = toolName.toLower();
    const SwPatterns &p = swPatterns();
    if (stepKind(n) == StepKind::webPage) return ActivityVerb::page;
    if (p.skill.hasMatch(n)) return ActivityVerb::skill;
    if (p.published.hasMatch(n)) return ActivityVerb::published;
    if (p.searched.hasMatch(n)) return ActivityVerb::searched;
    if (p.read.hasMatch(n)) return ActivityVerb::read;
    // Music counts only beside a generating word: compose_song is music, while add_song falls
    // through to edited.
    if (p.generated.hasMatch(n)) return p.music.hasMatch(n) ? ActivityVerb::music : ActivityVerb::generated;
    if (p.edited.hasMatch(n)) return ActivityVerb::edited;
    return ActivityVerb::used;
}

// First is the text to show, clipped to 80; second is the unclipped text behind it, which
// summariseActivity uses to tell steps apart.
std::pair<QString, QString> StepWording::stepSubject(const ActivityTool &tool, const QString &wording) {
    const Json args = swArgs(tool);
    switch (stepKind(tool.name)) {
    case StepKind::webSearch: {
        const QString q = swSearchQuery(args);
        return {q.isEmpty() ? QString() : QLatin1Char('"') + clip(q, 80) + QLatin1Char('"'), q};
    }
    case StepKind::webPage: {
        const QString url = swPageUrl(args);
        // The title comes from the result, so until one arrives the step shows its host, or the
        // raw address if no host can be read.
        QString shown = swStr(json::member(resultOf(tool.result), "title"));
        if (shown.isEmpty()) shown = hostOf(url);
        if (shown.isEmpty()) shown = url;
        return {clip(shown, 80), url};
    }
    case StepKind::file: {
        const QString id = swFirstText(args, {"url", "path", "file_path", "file"});
        return {clip(fileNameOf(id), 80), id};
    }
    case StepKind::other: break;
    }
    QString subject = splitWording(swOtherWording(tool, wording)).second;
    if (subject.isEmpty())
        subject = swFirstText(args, {"path", "file_path", "query", "command", "url", "chat", "name", "title", "id"});
    return {clip(subject, 80), subject};
}

QString StepWording::stepLine(const ActivityTool &tool, const QString &wording) {
    // Listed here are the statuses that keep the -ing form, failures included; any other status,
    // an unknown one too, reads as finished.
    static const QSet<QString> unfinished{"pending", "error", "stopped", "skipped"};
    const bool finished = !unfinished.contains(tool.status.toLower());
    QString lead;
    switch (stepKind(tool.name)) {
    case StepKind::webSearch:
        lead = finished ? QStringLiteral("Searched the web") : QStringLiteral("Searching the web");
        break;
    case StepKind::webPage:
    case StepKind::file: lead = finished ? QStringLiteral("Read") : QStringLiteral("Reading"); break;
    case StepKind::other:
        lead = splitWording(swOtherWording(tool, wording)).first;
        if (lead.isEmpty()) lead = QStringLiteral("Working");
        // Only the lead is changed. A finished step worded "Editing · notes.txt" becomes "Edited ·
        // notes.txt", and one without wording starts with "Worked".
        if (finished) lead = pastTense(lead);
        break;
    }
    const QString subject = stepSubject(tool, wording).first;
    return subject.isEmpty() ? lead : lead + QStringLiteral(" \u00B7 ") + subject;
}

QString StepWording::pastTense(const QString &wording) {
    const QString w = wording.trimmed();
    if (w.toLower() == QLatin1String("publishing")) return QStringLiteral("Prepared a post");
    qsizetype gap = 0;
    while (gap < w.size() && !w.at(gap).isSpace()) ++gap;
    // Dots are stripped for the lookup and go with the replaced word: "Loading…" gives "Loaded",
    // and "Searching files" gives "Searched files".
    const QString key = swPatterns().trailingDots.replace(w.left(gap).toLower(), QString());
    const auto it = swPastTable().constFind(key);
    if (it == swPastTable().constEnd()) return w;
    return *it + w.mid(gap);
}

// Looks for the marks of a call that was turned down or still waits for consent, so the summary
// does not count it as work.
bool StepWording::didNotRun(const ActivityTool &tool) {
    const Json r = resultOf(tool.result);
    return json::isTrue(r, "declined") || json::object(json::member(r, "needs_approval"))
        || json::isTrue(r, "awaiting_approval");
}

ActivitySummary StepWording::summariseActivity(const QList<ActivityTool> &tools) {
    ActivitySummary out;
    // counts is indexed by verb, so used has to stay the highest enumerator or the writes below
    // would run past its end.
    constexpr int verbCount = int(ActivityVerb::used) + 1;
    int counts[verbCount] = {};
    QSet<QString> seen;
    for (const ActivityTool &t : tools) {
        if (didNotRun(t)) continue;
        ++out.total;
        if (t.status.toLower() == QLatin1String("error")) ++out.failed;
        const ActivityVerb verb = classifyTool(t.name);
        const QString identity = stepSubject(t).second.toLower();
        const QString key = QString::number(int(verb)) + QLatin1Char('\n') + identity;
        // Repeats of the same verb on the same subject count once, ignoring case; a step with no
        // subject is counted each time because nothing shows it to be a repeat. Two reads of a.txt
        // and one search give a total of 3 but the clauses "read 1 file" and "ran 1 search".
        if (identity.isEmpty() || !seen.contains(key)) {
            ++counts[int(verb)];
            seen.insert(key);
        }
    }
    if (out.total == 0) return {};
    QStringList clauses;
    int present = 0;
    for (int v = 0; v < verbCount; ++v) {
        if (!counts[v]) continue;
        ++present;
        clauses << swClause(ActivityVerb(v), counts[v]);
    }
    if (present == 1 && counts[int(ActivityVerb::published)] == 1) {
        out.text = QStringLiteral("Prepared a post");
        return out;
    }
    out.text = swFirstUpper(clauses.mid(0, 3).join(QStringLiteral(", ")));
    if (clauses.size() > 3) out.text += QStringLiteral(", \u2026");
    return out;
}

QString StepWording::workSummaryText(const QList<ActivityTool> &tools, std::optional<double> workedMs) {
    const QString s = summariseActivity(tools).text;
    // No countable step means no summary, even when a time is known. With 65,000 ms and two files
    // read, the text is "Worked for 1m 05s · read 2 files".
    if (s.isEmpty() || !workedMs) return s;
    return QStringLiteral("Worked for ") + workClock(*workedMs) + QStringLiteral(" \u00B7 ") + swFirstLower(s);
}

QString StepWording::workClock(double ms) {
    const double rounded = std::round(ms / 1000.0);  // halves away from zero
    // Anything below half a second, zero and negative values included, still shows 1s, and so does
    // a value that is not finite. 59,600 ms rounds to 60 seconds and shows as 1m 00s.
    const qint64 s = std::max<qint64>(1, std::isfinite(rounded) ? qint64(rounded) : 1);
    if (s < 60) return QString::number(s) + QLatin1Char('s');
    return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Measures from the turn's start, or the earliest stamp if no start is known, to the latest stamp
// of the first count blocks. Stamps at 1,000 and 4,000 with a turn start of 500 give 3,500.
std::optional<double> StepWording::workedWallMs(const QList<StampedBlock> &blocks, qsizetype count) {
    const qsizetype n = std::clamp<qsizetype>(count, 0, blocks.size());
    const auto usable = [](const std::optional<double> &v) { return v && std::isfinite(*v) && *v > 0; };
    std::optional<double> first, last;
    for (qsizetype i = 0; i < n; ++i) {
        for (const auto &v : {blocks[i].startedAt, blocks[i].completedAt}) {
            if (!usable(v)) continue;
            first = first ? std::min(*first, *v) : *v;
            last = last ? std::max(*last, *v) : *v;
        }
    }
    if (!last) return std::nullopt;
    double start = *first;
    // Looks through all blocks, beyond count too; the first usable turn start replaces the
    // earliest stamp, even when it lies later.
    for (const StampedBlock &b : blocks) {
        if (usable(b.turnStartedAt)) {
            start = *b.turnStartedAt;
            break;
        }
    }
    const double worked = *last - start;
    // A span that is zero, negative or longer than an hour yields no time at all; exactly
    // 3,600,000 ms still counts.
    if (worked > 0 && worked <= 3'600'000) return worked;
    return std::nullopt;
}

StepDetail StepWording::stepDetail(const ActivityTool &tool) {
    StepDetail d;
    const Json args = swArgs(tool);
    const Json r = resultOf(tool.result);
    const bool failed = tool.status.toLower() == QLatin1String("error");
    // The board lives on no page of this computer, so its step is where the person reads what
    // was put on it, with its sources as links.
    if (!failed && tool.name == QLatin1String("research_board")) {
        // Website tools answer {"result": {"data": {...}}}.
        const Json *data = json::member(r, "data");
        // resultOf opens only the outer result, so a website tool's title still sits under data; a
        // flat answer is read from the top.
        QString title = swStr(json::member(data && data->is_object() ? *data : r, "title"));
        if (title.isEmpty()) title = swStr(json::member(args, "title"));
        d.lines << QStringLiteral("On the board") + (title.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + clip(title, 160));
        QString markdown = swStr(json::member(args, "markdown"));
        // A step of this computer's own turn carries its blocks as text: the document, then
        // the outcome line, each indented by two spaces.
        if (markdown.isEmpty() && tool.result && !swPatterns().looksLikeJson.hasMatch(*tool.result)) {
            QStringList lines = tool.result->split(QLatin1Char('\n'));
            for (QString &line : lines)
                if (line.startsWith(QLatin1String("  "))) line.remove(0, 2);
            markdown = lines.join(QLatin1Char('\n')).trimmed();
            // The text brings its own outcome line, so the heading made from the title gives way
            // to it.
            d.lines.clear();
        }
        if (!markdown.isEmpty()) d.lines << clip(markdown, 3000);
        // Links are taken from the whole document, so one beyond the 3,000 units shown above is
        // still listed, up to eight.
        for (const auto &m : swPatterns().markdownLink.globalMatch(markdown)) {
            if (d.links.size() >= 8) break;
            const StepLink link{clip(m.captured(1).trimmed(), 120), m.captured(2)};
            if (!d.links.contains(link)) d.links << link;
        }
        return d;
    }
    switch (stepKind(tool.name)) {
    case StepKind::webSearch: {
        const QString q = swSearchQuery(args);
        if (!q.isEmpty()) d.lines << QLatin1Char('"') + clip(q, 200) + QLatin1Char('"');
        const Json *hits = json::array(json::member(r, "results"));
        if (!hits) hits = json::array(json::member(r, "organic"));
        if (hits) {
            for (const Json &raw : *hits) {
                if (d.links.size() >= 8) break;
                const Json h = swObj(&raw);
                QString url = swStr(json::member(h, "url"));
                if (url.isEmpty()) url = swStr(json::member(h, "link"));
                if (!swIsWebUrl(url)) continue;
                QString label = swStr(json::member(h, "title"));
                if (label.isEmpty()) label = swStr(json::member(h, "name"));
                if (label.isEmpty()) label = hostOf(url);
                d.links << StepLink{clip(label, 120), url};
            }
        }
        // Looks at links, not hits, so a list whose entries all lack a web address also gets this
        // line.
        if (d.links.isEmpty() && !failed) d.lines << QStringLiteral("No results came back.");
        return d;
    }
    case StepKind::webPage: {
        const QString url = swPageUrl(args);
        const QString title = swStr(json::member(r, "title"));
        if (!title.isEmpty()) d.lines << clip(title, 200);
        if (swIsWebUrl(url)) d.links << StepLink{clip(swPatterns().webUrlLead.replace(url, QString()), 120), url};
        return d;
    }
    case StepKind::file: {
        const QString name = stepSubject(tool).first;
        double pages = 0;
        // A number under pages comes first, then page_count, then pageCount. A list under pages is
        // counted last, and only when none of those is a number.
        if (const Json *v = json::firstMember(r, {"pages"}); v && v->is_number()) pages = v->get<double>();
        else if (const Json *pc = json::member(r, "page_count"); pc && pc->is_number()) pages = pc->get<double>();
        else if (const Json *pc2 = json::member(r, "pageCount"); pc2 && pc2->is_number()) pages = pc2->get<double>();
        else if (const Json *list = json::array(json::member(r, "pages"))) pages = double(list->size());
        if (!name.isEmpty()) {
            QString line = name;
            if (pages > 0) line += QStringLiteral(" \u00B7 ") + num(pages) + (pages == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
            d.lines << line;
        }
        return d;
    }
    case StepKind::other: break;
    }
    QSet<QString> used;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        QString label;
        for (const auto &[re, name] : swPatterns().fieldLabels) {
            if (re.hasMatch(key)) {
                label = name;
                break;
            }
        }
        if (label.isEmpty() || used.contains(label)) continue;
        const Json &v = it.value();
        QString value;
        if (v.is_string()) value = swCollapsed(QString::fromStdString(v.get<std::string>()));
        else if (swFiniteNumber(&v)) value = num(v.get<double>());
        if (value.isEmpty()) continue;
        // Marked only once a value was found, so a blank path does not keep file_path from giving
        // the File line; after that, other arguments with the same label are passed over.
        used.insert(label);
        d.lines << label + QStringLiteral(": ") + clip(value, 160);
    }
    // A failed step shows only its arguments; the result lines and the closing "Done." below would
    // claim an outcome.
    if (failed) return d;
    // The first key holding text or a finite number ends the detail, so the order is a ranking:
    // message beats summary, and lists are counted only when none of these keys answers.
    for (const char *key : {"message", "summary", "result", "answer", "note", "text", "description"}) {
        const Json *v = json::member(r, key);
        if (v && v->is_string() && !swStr(v).isEmpty()) {
            d.lines << QStringLiteral("Result: ") + clip(swCollapsed(QString::fromStdString(v->get<std::string>())), 200);
            return d;
        }
        if (swFiniteNumber(v)) {
            d.lines << QStringLiteral("Result: ") + num(v->get<double>());
            return d;
        }
    }
    for (const char *key : {"results", "items", "rows", "files", "posts", "messages", "chats", "skills", "tasks", "matches", "pages"}) {
        const Json *list = json::array(json::member(r, key));
        if (!list) continue;
        const QString k = QString::fromLatin1(key);
        // The singular drops the last letter, "1 file" from files, with matches set apart because
        // it would leave "matche". An empty list keeps the plural: "0 files".
        const QString noun = list->size() != 1 ? k : k == QLatin1String("matches") ? QStringLiteral("match") : k.chopped(1);
        d.lines << QString::number(list->size()) + QLatin1Char(' ') + noun;
        return d;
    }
    // resultOf yields an empty object for plain text, so the loops above found nothing and the raw
    // text is used here.
    if (tool.result && !tool.result->trimmed().isEmpty() && !swPatterns().looksLikeJson.hasMatch(*tool.result)) {
        d.lines << QStringLiteral("Result: ") + clip(swCollapsed(*tool.result), 200);
        return d;
    }
    d.lines << QStringLiteral("Done.");
    return d;
}

} // namespace qh
