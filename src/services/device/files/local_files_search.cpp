// Finding files by name and by content below a folder, bounded by a result limit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/device/files/local_files_rules.h"
#include "services/device/files/local_files_text.h"
#include "services/device/files/local_files_tool.h"

namespace qh {

using namespace Qt::StringLiterals;

namespace {

using SrKind = LocalFilesError::Kind;

// Build, dependency and cache folders: their files are never reported (letter case counts).
const char16_t *const kSearchSkipped[] = {
    u".git", u"node_modules", u".dart_tool", u"build", u".gradle", u"Pods", u"__pycache__", u".venv", u"venv",
    u".next", u"dist", u".cache", u".idea", u"DerivedData", u".terraform", u"vendor", u".mypy_cache", u".pytest_cache",
};

// Compares whole path components, the file's own name included: "src/build/a.o" is skipped,
// "rebuild/a.o" is not. The path is relative to the search folder, so a search started inside a
// build folder still reports its files.
bool searchSkipped(const QString &relative) {
    for (const QString &part : relative.split(u'/'))
        for (const char16_t *name : kSearchSkipped)
            if (part == QStringView(name)) return true;
    return false;
}

// A missing or null argument gives none, while an empty string comes back as a value; callers use
// value_or to treat both alike.
std::optional<QString> searchTextArg(const Json &args, std::string_view key) {
    const Json *v = json::member(args, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw LocalFilesError(SrKind::invalidArgument, fromStd(std::string(key)) + u" must be text"_s);
    return fromStd(v->get<std::string>());
}

// Every character that means something in an ECMAScript pattern, escaped.
QString searchEscaped(const QString &text) {
    static const QString special = u"\\^$.*+?()[]{}|/-"_s;
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

QString globToPattern(const QString &glob) {
    QString re = glob.contains(u'/') ? QString() : u"(?:.*/)?"_s;
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (c == u'*' && i + 1 < glob.size() && glob.at(i + 1) == u'*') {
            if (i + 2 < glob.size() && glob.at(i + 2) == u'/') {
                re += u"(?:.*/)?"_s;
                i += 2;
            } else {
                re += u".*"_s;
                i += 1;
            }
        } else if (c == u'*') {
            re += u"[^/]*"_s;
        } else if (c == u'?') {
            re += u"[^/]"_s;
        } else if (c == u'{' && glob.indexOf(u'}', i + 1) > 0) {
            // "{h,cpp}" becomes "(?:h|cpp)". The alternatives are escaped, so a wildcard inside
            // braces is literal text, as is an opening brace with no closing one after it.
            const qsizetype close = glob.indexOf(u'}', i + 1);
            QStringList alternatives;
            for (const QString &a : glob.mid(i + 1, close - i - 1).split(u','))
                alternatives << QRegularExpression::escape(a);
            re += u"(?:"_s + alternatives.join(u'|') + u')';
            i = close;
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    return re;
}

} // namespace

// A plain word is looked for anywhere in the last path component, ignoring case: "test" finds
// "src/MyTest.cpp" but not "test/a.cpp". With a wildcard, brace or slash, the pattern must cover
// the whole relative path.
bool LocalFilesTool::_globMatch(const QString &relative, const QString &pattern) {
    QString glob = pattern;
    // Both separators are accepted in a pattern, which also means that a backslash cannot escape a
    // wildcard.
    glob.replace(u'\\', u'/');
    if (!glob.contains(u'*') && !glob.contains(u'?') && !glob.contains(u'{') && !glob.contains(u'/'))
        return relative.mid(relative.lastIndexOf(u'/') + 1).toLower().contains(glob.toLower());
    const QRegularExpression re(QRegularExpression::anchoredPattern(globToPattern(glob)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(relative).hasMatch();
}

namespace {

// What one search looks for, settled on the calling thread before the walk.
struct LocalSearchPlan {
    QString checked;
    QString folder;
    bool singleFile = false;
    // Empty means no name filter.
    QString name;
    // Unset means the search lists files by name and returns no lines.
    std::optional<platform::text::EcmaRegex> pattern;
    // Counts results, not files: in a content search each matching line uses one.
    qint64 limit = 50;
    qint64 context = 0;
    // Names of files that usually hold a password or key: reading one needs its own approval,
    // which a search never had, so their content is not searched.
    std::function<std::optional<QString>(const QString &)> secretNamedIn;
};

// The walk reads files only; it runs on a worker so that a large tree never stalls the UI.
Json searchWalk(const LocalSearchPlan &plan) {
    const std::optional<platform::text::EcmaRegex> &pattern = plan.pattern;
    const qint64 limit = plan.limit;
    const qint64 context = plan.context;
    const QString &folder = plan.folder;
    const QString &name = plan.name;
    const bool singleFile = plan.singleFile;
    const QString &checked = plan.checked;
    // Gathered once and passed to the check of each file, so the list is not rebuilt for every
    // entry.
    const QList<platform::os::CredentialPlace> places = LocalFilesTool::_refusedPlaces();
    Json matches = Json::array();
    qint64 filesWithMatches = 0;
    bool truncated = false;
    const QDir base(folder);
    // One file alone, or everything below the folder; links are not followed, and refused
    // folders are never entered.
    const auto visit = [&](const QString &entry, const QFileInfo &info) {
        // In this callback false ends the whole walk and true goes on to the next entry. The limit
        // is tested before the filters, so truncated says that entries were left unvisited, not
        // that one of them would have matched.
        if (qint64(matches.size()) >= limit) {
            truncated = true;
            return false;
        }
        if (info.isSymLink() || !info.isFile()) return true;
        const QString relative = base.relativeFilePath(entry);
        // Drops the file from the results only; _walk still descends into these folders.
        if (searchSkipped(relative)) return true;
        if (!name.isEmpty() && !LocalFilesTool::_globMatch(relative, name)) return true;
        if (!pattern) {
            // A file under an ordinary name that is a key, or a second name of a refused file,
            // is not reported either; one that cannot be opened still is.
            try {
                LocalFilesTool::_checkReadable(entry, entry, places);
            } catch (const LocalFilesError &e) {
                if (e.kind() == SrKind::refusal) return true;
            }
            Json result = Json::object();
            result["path"] = toStd(entry);
            result["relative"] = toStd(relative);
            matches.push_back(std::move(result));
            return true;
        }
        // The size comes from the directory entry, so a file over the limit is never loaded into
        // memory.
        if (LocalFilesText::tooBig(info.size())) return true;
        if (plan.secretNamedIn && plan.secretNamedIn(entry)) return true;
        QByteArray bytes;
        try {
            bytes = LocalFilesTool::_readChecked(entry, entry, places);
        } catch (const LocalFilesError &) {
            // Any failure, a refusal or a file system error, passes over this one file, so that it
            // does not end the search.
            return true;
        }
        if (LocalFilesText::looksBinary(bytes)) return true;
        const QString text = LocalFilesText::decode(bytes);
        // The whole text is tested first, so a file without a hit is never split into lines.
        if (!pattern->hasMatch(text)) return true;
        ++filesWithMatches;
        const QStringList lines = LocalFilesText::lines(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Tested again for each line, since one file can fill the list by itself; the return
            // after the loop then ends the walk too.
            if (qint64(matches.size()) >= limit) {
                truncated = true;
                break;
            }
            if (!pattern->hasMatch(lines.at(i))) continue;
            const QString &line = lines.at(i);
            Json result = Json::object();
            result["path"] = toStd(entry);
            result["relative"] = toStd(relative);
            result["line"] = i + 1;
            // The pattern was tested on the full line, so the hit may lie beyond the 400 units
            // shown.
            result["text"] = toStd(line.size() > 400 ? platform::text::cutUtf16(line, 400) + u"…"_s : line);
            if (context > 0) {
                // The window is clamped to the file: with 10 lines, a hit at index 1 and context
                // 3, from is 0 and last is 4, so five lines are returned and context_first_line is
                // 1.
                const qsizetype from = qsizetype(std::max<qint64>(0, i - context));
                const qsizetype last = qsizetype(std::min<qint64>(lines.size() - 1, i + context));
                Json around = Json::array();
                for (qsizetype j = from; j <= last; ++j) around.push_back(toStd(lines.at(j)));
                result["context"] = std::move(around);
                result["context_first_line"] = from + 1;
            }
            matches.push_back(std::move(result));
        }
        return !truncated;
    };
    // A single file goes through the same visitor, so the skip list, size limit and secret name
    // rule hold for it as well.
    if (singleFile)
        visit(checked, QFileInfo(checked));
    else
        LocalFilesTool::_walk(folder, true, visit);

    Json out = Json::object();
    out["path"] = toStd(folder);
    // Must be read before matches is moved into the result below.
    out["count"] = matches.size();
    out["files_with_matches"] = filesWithMatches;
    out["truncated"] = truncated;
    if (truncated)
        out["note"] = toStd(u"Stopped at %1 results. Narrow it with `name`, or raise `limit`, rather than assuming this is "
                            u"everything."_s.arg(limit));
    out["matches"] = std::move(matches);
    return out;
}

} // namespace

// Turns the arguments into a plan, runs searchWalk on a worker and awaits its result. Path, type
// and pattern errors are thrown before the worker starts. The arguments are taken by value, so the
// coroutine owns them while it is suspended.
QCoro::Task<Json> LocalFilesTool::_search(Json args) {
    using platform::text::EcmaRegex;
    LocalSearchPlan plan;
    const QString checked = _check(searchTextArg(args, "path").value_or(QString()), false);
    const bool singleFile = QFileInfo(checked).isFile();
    // For a single file the base is its parent folder, so the relative path reported is just the
    // file name.
    const QString folder = singleFile ? QFileInfo(checked).path() : checked;
    if (!QFileInfo(folder).isDir()) throw LocalFilesError(SrKind::refusal, u"No such folder: "_s + folder);
    // The name filter is ignored when the path already names one file.
    const QString name = singleFile ? QString() : searchTextArg(args, "name").value_or(QString()).trimmed();
    const QString contains = searchTextArg(args, "contains").value_or(QString());
    const qint64 limit = json::truncatedInt(json::member(args, "limit")).value_or(50);
    const qint64 context = json::truncatedInt(json::member(args, "context")).value_or(0);

    std::optional<EcmaRegex> pattern;
    if (!contains.isEmpty()) {
        // Multiline lets ^ and $ match at line breaks in the whole-text test. Without it "^int"
        // would miss a file whose third line starts with "int", and its lines would never be
        // looked at.
        EcmaRegex::Flags flags = EcmaRegex::Multiline;
        if (!json::isTrue(args, "case_sensitive")) flags |= EcmaRegex::IgnoreCase;
        // Unless regex is true the text is searched literally: "a.b(" is compiled as "a\.b\(".
        pattern.emplace(json::isTrue(args, "regex") ? contains : searchEscaped(contains), flags);
        if (!pattern->isValid())
            throw LocalFilesError(SrKind::invalidArgument, u"That is not a valid regular expression: "_s + contains + u" — "_s
                                                               + pattern->errorString()
                                                               + u". Pass regex: false to search for it as literal text."_s);
    }

    plan.checked = checked;
    plan.folder = folder;
    plan.singleFile = singleFile;
    plan.name = name;
    plan.pattern = std::move(pattern);
    plan.limit = limit;
    plan.context = context;
    // The function is copied into the plan, so the worker does not need the rules object. With no
    // rules bound it stays empty, and searchWalk tests for that before calling it.
    if (const std::shared_ptr<LocalFilesRules> rules = LocalFilesRules::bound()) plan.secretNamedIn = rules->secretNamedIn;
    // The plan moves into the task, so the worker shares no local variable with this coroutine.
    QFuture<Json> walking = QtConcurrent::run([plan = std::move(plan)] { return searchWalk(plan); });
    Json result = co_await std::move(walking);
    co_return result;
}

} // namespace qh
