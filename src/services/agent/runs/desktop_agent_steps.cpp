/*
 * Turns a tool call and its result into the texts of a step card: a label, a subject, a one-line
 * preview and indented blocks for arguments and result. Each method picks its wording by tool
 * name, so a tool without a branch falls back to its own name, an empty subject, no preview and
 * plain JSON in the blocks. _preview and _outBlock deal with a missing result and with failure
 * before they look at the tool. Values are read through small helpers that accept missing and null
 * fields, and long text is cut before it is indented, so the indent does not count towards the
 * limit.
 */
#include "services/agent/runs/desktop_agent_service.h"
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include "platform/json_fields.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/device/files/local_files_text.h"
#include "platform/text/counted.h"

namespace qh {

namespace {

// A value read as text: empty when missing or null.
QString dsText(const Json &map, std::string_view key) {
    const Json *v = json::present(map, key);
    return v ? json::text(v) : QString();
}

QString dsTrimmed(const Json &map, std::string_view key) { return dsText(map, key).trimmed(); }

bool dsBlank(const Json &map, std::string_view key) { return dsTrimmed(map, key).isEmpty(); }

// The value as text, or fallback when there is none.
QString dsOr(const Json &map, std::string_view key, const QString &fallback) {
    // The fallback replaces a missing or null value, not an empty one: {"state": ""} gives empty
    // text.
    const Json *v = json::present(map, key);
    return v ? json::text(v) : fallback;
}

// A number above zero (an integer or a fraction); none otherwise.
std::optional<QString> dsPositive(const Json &map, std::string_view key) {
    const Json *v = json::present(map, key);
    // The type is checked before get<double>(), which throws on a string. A number written as
    // text, such as "12", therefore counts as none, and so do 0 and negative numbers.
    if (!v || !v->is_number() || v->get<double>() <= 0) return std::nullopt;
    return json::text(v);
}

qsizetype dsListSize(const Json &map, std::string_view key) {
    // Anything but an array counts as 0, so callers need no check of their own.
    const Json *v = json::member(map, key);
    return v && v->is_array() ? qsizetype(v->size()) : 0;
}

// The two-character break stands first in the pattern, so a Windows line ending is one break and
// not two. Empty text gives a list with one empty line, not an empty list.
QStringList dsLines(const QString &text) { return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))); }

QString dsIndent(const QString &text, const QString &prefix) {
    QStringList lines = dsLines(text);
    // Empty lines get the prefix too, so indenting empty text returns the prefix alone.
    for (QString &line : lines) line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

// A count as the result map gave it; a count that is not a whole number keeps the plural.
QString dsPlural(const QString &count, const char *one, const char *many) {
    bool whole = false;
    const qint64 n = count.toLongLong(&whole);
    // A placeholder or a fraction lands here: "2.5" with match and matches gives "2.5 matches".
    if (!whole) return count + QLatin1Char(' ') + QLatin1String(many);
    return platform::text::counted(n, QLatin1String(one), QLatin1String(many));
}

QString dsCutSubject(const QString &subject) {
    // The mark comes on top of the limit: 130 characters become the first 120 and "…", 121 in all,
    // while exactly 120 stay as they are.
    return subject.size() > 120 ? subject.left(120) + QStringLiteral("…") : subject;
}

QString dsAdsSubject(const QString &action) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("status"), QStringLiteral("your ad accounts")},
        {QStringLiteral("account"), QStringLiteral("your ad accounts")},
        {QStringLiteral("connect"), QStringLiteral("your ad accounts")},
        {QStringLiteral("list_campaigns"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_adsets"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_ads"), QStringLiteral("your campaigns")},
        {QStringLiteral("list_posts"), QStringLiteral("your posts")},
        {QStringLiteral("get_report"), QStringLiteral("results")},
        {QStringLiteral("results"), QStringLiteral("results")},
        {QStringLiteral("promote_media"), QStringLiteral("a new ad")},
        {QStringLiteral("confirm_personal_post"), QStringLiteral("checking your ad")},
        {QStringLiteral("pause_campaign"), QStringLiteral("pausing")},
        {QStringLiteral("set_budget"), QStringLiteral("the budget")},
        {QStringLiteral("activate_campaign"), QStringLiteral("starting the ad")},
        {QStringLiteral("preview_ad"), QStringLiteral("checking the plan")},
        {QStringLiteral("search_locations"), QStringLiteral("places")},
    };
    // An action missing from the table gives an empty subject, so its raw name does not reach the
    // card.
    return table.value(action);
}

QString dsSponsorSubject(const QString &step) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("find"), QStringLiteral("finding your post")},
        {QStringLiteral("request"), QStringLiteral("asking LinkedIn to sponsor your post")},
        {QStringLiteral("approve"), QStringLiteral("approving it as you")},
        {QStringLiteral("attach"), QStringLiteral("adding your post to the campaign")},
    };
    // The keys are lower case and the lookup is exact, which is why _subject lowers the step
    // before calling.
    return table.value(step);
}

QString dsMatchLine(const Json &item) {
    if (item.is_object()) {
        // The relative path is preferred and the full path is the fallback. {"relative":
        // "src/a.cpp", "line": 12, "text": "int x;"} becomes "src/a.cpp:12: int x;", and without a
        // line number just "src/a.cpp".
        QString where = dsText(item, "relative");
        if (where.isEmpty()) where = dsText(item, "path");
        if (json::present(item, "line")) {
            return where + QLatin1Char(':') + dsText(item, "line") + QStringLiteral(": ") + dsText(item, "text");
        }
        if (!where.isEmpty()) return where;
    }
    // Reached by plain strings, shown as they are, and by objects without a path or line and other
    // values, shown as JSON.
    return item.is_string() ? QString::fromStdString(item.get<std::string>()) : DesktopAgentService::_encode(item);
}

} // namespace

QString DesktopAgentService::_label(const QString &tool) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("bash"), QStringLiteral("Bash")},
        {QStringLiteral("python"), QStringLiteral("Python")},
        {QStringLiteral("read"), QStringLiteral("Read")},
        {QStringLiteral("write"), QStringLiteral("Write")},
        {QStringLiteral("edit"), QStringLiteral("Edit")},
        {QStringLiteral("glob"), QStringLiteral("Glob")},
        {QStringLiteral("grep"), QStringLiteral("Grep")},
        {QStringLiteral("list_dir"), QStringLiteral("List")},
        {QStringLiteral("file_op"), QStringLiteral("Files")},
        {QStringLiteral("workspace_info"), QStringLiteral("Workspace")},
        {QStringLiteral("web_search"), QStringLiteral("Search")},
        {QStringLiteral("fetch_page"), QStringLiteral("Fetch")},
        {QStringLiteral("browse"), QStringLiteral("Browser")},
        {QStringLiteral("open_editor"), QStringLiteral("Open editor")},
        {QStringLiteral("ask_editor"), QStringLiteral("Editor")},
        {QStringLiteral("check_editor"), QStringLiteral("Checking")},
        {QStringLiteral("stop_editor"), QStringLiteral("Stopping")},
        {QStringLiteral("manage_tasks"), QStringLiteral("Plan")},
        {QStringLiteral("task"), QStringLiteral("Sub-agent")},
        {QStringLiteral("code"), QStringLiteral("Coding")},
        {QStringLiteral("delegate"), QString()},
        {QStringLiteral("mcp_call"), QStringLiteral("MCP")},
        {QStringLiteral("mcp_tools"), QStringLiteral("MCP tools")},
        {QStringLiteral("read_skill"), QStringLiteral("Skill")},
        {QStringLiteral("list_blocks"), QStringLiteral("Blocks")},
        {QStringLiteral("save_block"), QStringLiteral("Save block")},
        {QStringLiteral("render_composition"), QStringLiteral("Render")},
        {QStringLiteral("export_project"), QStringLiteral("Export")},
        {QStringLiteral("hyperframes_add"), QStringLiteral("Install block")},
        {QStringLiteral("record_app_demo"), QStringLiteral("Record demo")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("draft_post"), QStringLiteral("Drafting post")},
        {QStringLiteral("ads_management"), QStringLiteral("Ads")},
        {QStringLiteral("linkedin_sponsor_browser"), QStringLiteral("LinkedIn")},
    };
    // The lookup tells a missing tool from one whose label is deliberately empty: "delegate" gives
    // an empty label, while an unknown tool gives its own name.
    auto it = table.constFind(tool);
    return it != table.cend() ? *it : tool;
}

QString DesktopAgentService::_subject(const QString &tool, const Json &args) {
    const auto t = [&](std::string_view key) { return dsTrimmed(args, key); };
    const auto joinNonEmpty = [](QStringList parts, const QString &sep) {
        // Qt treats a null and an empty string as equal, so this drops both kinds and no separator
        // is left hanging.
        parts.removeAll(QString());
        return parts.join(sep);
    };
    QString s;
    if (tool == QLatin1String("bash")) {
        s = t("command");
    } else if (tool == QLatin1String("python")) {
        // The code is trimmed first, so leading blank lines do not leave the subject empty.
        s = dsLines(t("code")).value(0);
    } else if (tool == QLatin1String("read") || tool == QLatin1String("write") || tool == QLatin1String("edit")
               || tool == QLatin1String("list_dir")) {
        s = _short(t("path"));
    } else if (tool == QLatin1String("glob")) {
        s = t("pattern");
    } else if (tool == QLatin1String("grep")) {
        s = t("query");
        const QString path = t("path");
        if (!path.isEmpty()) s += QStringLiteral(" in ") + _short(path);
    } else if (tool == QLatin1String("web_search")) {
        s = t("query");
    } else if (tool == QLatin1String("fetch_page")) {
        s = t("url");
    } else if (tool == QLatin1String("open_editor")) {
        s = t("editor");
    } else if (tool == QLatin1String("ask_editor")) {
        s = (t("editor") + QStringLiteral(" · ") + _short(t("message"))).trimmed();
    } else if (tool == QLatin1String("check_editor") || tool == QLatin1String("stop_editor")) {
        s = t("job_id");
    } else if (tool == QLatin1String("browse")) {
        s = t("task");
    } else if (tool == QLatin1String("mcp_call")) {
        s = t("app") + QStringLiteral(" · ") + t("tool");
    } else if (tool == QLatin1String("read_skill")) {
        s = t("name");
    } else if (tool == QLatin1String("task")) {
        // Trimmed as a whole, so a call with only an action, such as "list", has no trailing space
        // where the app would be.
        s = (t("action") + QLatin1Char(' ') + t("app")).trimmed();
    } else if (tool == QLatin1String("code")) {
        s = dsBlank(args, "brief") ? t("project") : t("brief");
    } else if (tool == QLatin1String("notify_user")) {
        s = dsBlank(args, "body") ? t("title") : t("body");
    } else if (tool == QLatin1String("save_block") || tool == QLatin1String("render_composition")
               || tool == QLatin1String("export_project") || tool == QLatin1String("hyperframes_add")) {
        s = t("name");
    } else if (tool == QLatin1String("draft_post")) {
        const Json *platforms = json::member(args, "platforms");
        // Checked because the arguments may carry something other than a list; the subject then
        // stays empty. A list ["a", "b"] reads "a, b".
        if (platforms && platforms->is_array()) {
            QStringList names;
            for (const Json &p : *platforms) names << json::text(&p);
            s = names.join(QStringLiteral(", "));
        }
    } else if (tool == QLatin1String("whatsapp")) {
        const QString chat = t("chat");
        // The chat wins over the query when both are given. Action "send" with chat "Family" reads
        // "send · Family"; with neither chat nor query it reads "send".
        s = joinNonEmpty({t("action"), chat.isEmpty() ? t("query") : chat}, QStringLiteral(" · "));
    } else if (tool == QLatin1String("ads_management")) {
        s = dsAdsSubject(t("action"));
    } else if (tool == QLatin1String("linkedin_sponsor_browser")) {
        s = dsSponsorSubject(t("step").toLower());
    }
    // All branches end here, so the length limit holds for each tool, and a tool without a branch
    // yields an empty subject.
    return dsCutSubject(s);
}

std::optional<QString> DesktopAgentService::_preview(const QString &tool, const std::optional<Json> &result) {
    // The stop and skip flags are tested before success and before the tool, so a stopped call is
    // not shown as a failure even if its result also says success is false. may_still_finish
    // selects the other wording, for a step that was let go and not ended.
    if (result && json::isTrue(*result, "stopped_by_user")) {
        return json::isTrue(*result, "may_still_finish") ? TurnStopped::releasedStepWords() : TurnStopped::word();
    }
    if (result && json::isTrue(*result, "not_run")) return QStringLiteral("Skipped for your new message");
    if (!result) return std::nullopt;
    const Json &r = *result;

    if (json::isFalse(r, "success")) {
        // Without an exit code the result carries its reason in "error", cut at 200 characters.
        // With one, the code and the first line of stderr say more: exitCode 2 and stderr "no such
        // file" give "exit 2 · no such file".
        if (!json::present(r, "exitCode")) {
            const QString error = dsOr(r, "error", QStringLiteral("failed"));
            return error.size() > 200 ? error.left(200) + QStringLiteral("…") : error;
        }
        QString s = QStringLiteral("exit ") + dsText(r, "exitCode");
        const QString err = dsTrimmed(r, "stderr");
        if (!err.isEmpty()) s += QStringLiteral(" · ") + _firstLine(err);
        return s;
    }
    if (tool == QLatin1String("bash") || tool == QLatin1String("python")) {
        // Results marked as failed have already returned above, so a missing exit code reads as 0
        // here.
        QString s = QStringLiteral("exit ") + dsOr(r, "exitCode", QStringLiteral("0"));
        if (!dsBlank(r, "stdout")) s += QStringLiteral(" · ") + _firstLine(dsText(r, "stdout"));
        return s;
    }
    if (tool == QLatin1String("read")) return dsOr(r, "total_lines", QStringLiteral("?")) + QStringLiteral(" lines");
    if (tool == QLatin1String("code")) {
        QStringList parts;
        // The blank test must come first: it guarantees that the member exists before the pointer
        // is followed. A summary that is not a string, such as an object, is not used as one.
        const bool hasSummary = !dsBlank(r, "summary") && json::member(r, "summary")->is_string();
        if (hasSummary) {
            parts << dsText(r, "summary");
        } else if (json::isTrue(r, "restarted")) {
            parts << QStringLiteral("restarted");
        } else {
            parts << dsOr(r, "state", QStringLiteral("started"));
        }
        // The number of stopped processes is added only when no summary is shown. A result with
        // restarted true, processes_killed 2 and seconds 14 reads "restarted · 2 process(es)
        // stopped · 14s".
        if (!hasSummary) {
            if (auto n = dsPositive(r, "processes_killed")) parts << *n + QStringLiteral(" process(es) stopped");
        }
        if (auto n = dsPositive(r, "credits_spent")) parts << *n + QStringLiteral(" credits");
        if (auto n = dsPositive(r, "seconds")) parts << *n + QStringLiteral("s");
        if (auto n = dsPositive(r, "approvals_refused")) parts << *n + QStringLiteral(" refused");
        return parts.join(QStringLiteral(" · "));
    }
    if (tool == QLatin1String("edit")) {
        return QStringLiteral("replaced ") + dsOr(r, "replaced", QStringLiteral("1")) + QStringLiteral(" at line ")
               + dsOr(r, "first_line", QStringLiteral("?"));
    }
    if (tool == QLatin1String("write")) return dsOr(r, "bytes", QStringLiteral("?")) + QStringLiteral(" bytes");
    if (tool == QLatin1String("glob") || tool == QLatin1String("grep")) {
        QString s = dsPlural(dsOr(r, "count", QStringLiteral("0")), "match", "matches");
        if (json::isTrue(r, "truncated")) s += QStringLiteral(" (truncated)");
        return s;
    }
    if (tool == QLatin1String("list_dir")) return dsPlural(dsOr(r, "count", QStringLiteral("0")), "entry", "entries");
    // Counted from the list itself, so a missing list reads as zero results.
    if (tool == QLatin1String("web_search")) return platform::text::counted(dsListSize(r, "results"), u"result", u"results");
    // The size is in UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (tool == QLatin1String("fetch_page")) return QString::number(dsText(r, "content").size()) + QStringLiteral(" chars");
    if (tool == QLatin1String("task")) {
        QString s = dsText(r, "state");
        // The state is preferred, then the task id, so a task that reports neither still shows
        // "started".
        if (s.isEmpty()) s = dsText(r, "task_id");
        return s.isEmpty() ? QStringLiteral("started") : s;
    }
    if (tool == QLatin1String("research_board")) return researchBoardOutcome(r);
    return std::nullopt;
}

std::optional<QString> DesktopAgentService::researchBoardOutcome(const Json &result) {
    const Json *data = json::member(result, "data");
    // The useful fields may sit one level down under "data"; a result without that object is read
    // directly. Callers can pass either shape.
    const Json &r = data && data->is_object() ? *data : result;
    // Tested before the state, so a result that needs a computer is not reported as being on the
    // board.
    if (json::isTrue(r, "needs_computer")) return QStringLiteral("Not saved: no computer is on");
    QString head = QStringLiteral("On the board");
    const QString title = dsTrimmed(r, "title");
    if (!title.isEmpty()) head += QStringLiteral(" · ") + title;
    const QString state = dsText(r, "state");
    if (state == QLatin1String("written")) return head;
    if (state == QLatin1String("writing")) return head + QStringLiteral(" (writing)");
    if (state == QLatin1String("waiting_for_open")) return QStringLiteral("Saved. It appears on the board when you open it.");
    // Any other state falls back to the first line of the result's own words, or to no outcome
    // when there are none. The heading built above is not used in that case.
    if (dsBlank(r, "say")) return std::nullopt;
    return _firstLine(dsText(r, "say"));
}

QString DesktopAgentService::_inBlock(const QString &tool, const Json &args) {
    const auto v = [&](std::string_view key) { return dsText(args, key); };
    if (tool == QLatin1String("bash") || tool == QLatin1String("python")) {
        // Whether "command" is present decides, not the tool name, so either tool may carry its
        // text in either field.
        return _block(json::present(args, "command") ? v("command") : v("code"), 2000);
    }
    // The same words as the approval card that asked for the change.
    if (tool == QLatin1String("edit") || tool == QLatin1String("write")) return LocalFilesText::changeShown(tool, args);
    if (tool == QLatin1String("read")) {
        QString s = QStringLiteral("  ") + v("path");
        // An offset that is present is shown even when it is 0, since the test is for presence and
        // not for value.
        if (json::present(args, "offset")) s += QStringLiteral("  (from line ") + v("offset") + QLatin1Char(')');
        return s;
    }
    if (tool == QLatin1String("grep")) {
        QString s = QStringLiteral("  ") + v("query") + QStringLiteral("\n  in ") + v("path");
        if (!v("pattern").isEmpty()) s += QStringLiteral("  matching ") + v("pattern");
        return s;
    }
    if (tool == QLatin1String("glob")) return QStringLiteral("  ") + v("pattern") + QStringLiteral("\n  under ") + v("path");
    if (tool == QLatin1String("list_dir")) return QStringLiteral("  ") + v("path");
    if (tool == QLatin1String("web_search")) return QStringLiteral("  ") + v("query");
    if (tool == QLatin1String("fetch_page")) return QStringLiteral("  ") + v("url");
    if (tool == QLatin1String("browse")) return _block(v("task"), 2000);
    // What goes on the board, as the person reads it: the board lives on no page here.
    if (tool == QLatin1String("research_board")) return _block(v("markdown"), 3000);
    if (tool == QLatin1String("task")) {
        // A call that starts work has a brief; one about existing work is shown by its task id
        // instead.
        const QString what = v("brief").isEmpty() ? v("task_id") : v("brief");
        return QStringLiteral("  ") + v("action") + QStringLiteral("  ") + what;
    }
    if (tool == QLatin1String("code")) {
        QStringList lines;
        // Blank fields are left out line by line, and with all three blank the joined text is
        // empty.
        if (!dsBlank(args, "project")) lines << QStringLiteral("  project: ") + v("project");
        if (!dsBlank(args, "brief")) lines << QStringLiteral("  handed over: ") + v("brief");
        if (!dsBlank(args, "session")) lines << QStringLiteral("  session: ") + v("session");
        return lines.join(QLatin1Char('\n'));
    }
    if (tool == QLatin1String("manage_tasks")) return QString();
    // Without this, a call with no arguments would show an empty pair of braces or the word null.
    if (args.is_null() || (args.is_object() && args.empty())) return QString();
    return _block(_encode(args), 2000);
}

QString DesktopAgentService::_outBlock(const QString &tool, const std::optional<Json> &result) {
    if (!result) return QString();
    const Json &r = *result;
    const auto v = [&](std::string_view key) { return dsText(r, key); };
    // A failure that has an exit code goes on to the tool's branch, so a command that ended with
    // an error still shows its stdout and stderr.
    if (json::isFalse(r, "success") && !json::present(r, "exitCode")) {
        return QStringLiteral("Failed\n") + _block(dsOr(r, "error", QStringLiteral("no reason given")));
    }
    QStringList lines;
    if (tool == QLatin1String("bash") || tool == QLatin1String("python")) {
        // Unlike the preview, a missing exit code shows as "?" here, because failed results with a
        // code also reach this branch.
        lines << QStringLiteral("exit ") + dsOr(r, "exitCode", QStringLiteral("?"));
        const QString out = v("stdout").trimmed();
        const QString err = v("stderr").trimmed();
        if (!out.isEmpty()) lines << _block(out);
        if (!err.isEmpty()) lines << QStringLiteral("stderr\n") + _block(err);
        // Says outright that nothing was printed, so the block does not end at the exit code as if
        // the output had been lost.
        if (out.isEmpty() && err.isEmpty()) lines << QStringLiteral("  (no output)");
    } else if (tool == QLatin1String("read")) {
        lines << _block(v("content"));
    } else if (tool == QLatin1String("edit")) {
        lines << QStringLiteral("Replaced ") + dsOr(r, "replaced", QStringLiteral("1")) + QStringLiteral(" at line ")
                     + dsOr(r, "first_line", QStringLiteral("?"));
    } else if (tool == QLatin1String("write")) {
        lines << QStringLiteral("Wrote ") + dsOr(r, "bytes", QStringLiteral("?")) + QStringLiteral(" bytes");
    } else if (tool == QLatin1String("grep") || tool == QLatin1String("glob")) {
        const Json *matches = json::member(r, "matches");
        // The result's own count is preferred because the list may be shorter than the total; the
        // length of the list is the fallback.
        const QString count = json::present(r, "count") ? v("count") : QString::number(dsListSize(r, "matches"));
        lines << dsPlural(count, "match", "matches");
        if (matches && matches->is_array() && !matches->empty()) {
            QStringList items;
            // At most 25 matches are listed while the heading keeps the full count: with count 140
            // it still says 140 above 25 lines.
            for (size_t i = 0; i < matches->size() && i < 25; ++i) items << dsMatchLine((*matches)[i]);
            lines << _block(items.join(QLatin1Char('\n')));
        }
    } else if (tool == QLatin1String("list_dir")) {
        const Json *entries = json::member(r, "entries");
        QStringList items;
        if (entries && entries->is_array()) {
            for (size_t i = 0; i < entries->size() && i < 50; ++i) {
                const Json &e = (*entries)[i];
                const Json *name = e.is_object() ? json::present(e, "name") : nullptr;
                if (!name) {
                    // Six spaces match the width of "[dir] ", so files, folders and entries
                    // without a name line up in one column.
                    items << QStringLiteral("      ") + (e.is_string() ? json::text(&e) : _encode(e));
                } else if (dsText(e, "type") == QLatin1String("dir")) {
                    items << QStringLiteral("[dir] ") + json::text(name);
                } else {
                    items << QStringLiteral("      ") + json::text(name);
                }
            }
        }
        lines << _block(items.join(QLatin1Char('\n')));
    } else if (tool == QLatin1String("web_search")) {
        const Json *results = json::member(r, "results");
        QStringList items;
        if (results && results->is_array()) {
            // Only the first six results are shown. The address comes from "link", or from "url"
            // when that is empty, and the join below puts a blank line between results.
            for (size_t i = 0; i < results->size() && i < 6; ++i) {
                const Json &item = (*results)[i];
                QString link = dsText(item, "link");
                if (link.isEmpty()) link = dsText(item, "url");
                items << QStringLiteral("  ") + dsText(item, "title") + QStringLiteral("\n  ") + link;
            }
        }
        lines << items.join(QStringLiteral("\n\n"));
    } else if (tool == QLatin1String("fetch_page")) {
        lines << _block(json::present(r, "content") ? v("content") : v("text"));
    } else if (tool == QLatin1String("code") || tool == QLatin1String("task")) {
        const Json *recent = json::member(r, "recent");
        if (recent && recent->is_array() && !recent->empty()) {
            lines << QStringLiteral("  what it did:");
            for (const Json &item : *recent) lines << QStringLiteral("    • ") + json::text(&item);
        }
        const QString answer = v("result").trimmed();
        if (!answer.isEmpty()) {
            // The empty entry becomes a blank line in the final join. It is added only when
            // something stands above, so the block does not open with a gap.
            if (!lines.isEmpty()) lines << QString();
            // Clipped to 2000 characters before the four-space indent is added, so the number of
            // lines does not change how much text is kept.
            lines << QStringLiteral("  came back with:") << dsIndent(_clip(v("result"), 2000), QStringLiteral("    "));
        }
        const QString error = v("error").trimmed();
        if (!error.isEmpty()) {
            if (!lines.isEmpty()) lines << QString();
            lines << QStringLiteral("  problem: ") + error;
        }
    } else if (tool == QLatin1String("research_board")) {
        const Json *website = json::object(json::member(r, "result"));
        // The inner "result" object is used when there is one; researchBoardOutcome then looks
        // under "data" by itself. With no outcome the block stays empty.
        if (const std::optional<QString> outcome = researchBoardOutcome(website ? *website : r)) lines << QStringLiteral("  ") + *outcome;
    } else if (tool == QLatin1String("browse")) {
        // The browser's own steps, not its map: the map is long and its screenshots are paths.
        const Json *inner = json::object(json::member(r, "data"));
        const Json &run = inner ? *inner : r;
        const QString answer = dsText(run, "result").trimmed();
        const QString refusal = dsText(run, "error").trimmed();
        // An answer hides the error of the whole run, and the error is shown only when there is no
        // answer. Errors of single steps are still listed below in both cases.
        if (!answer.isEmpty()) lines << QStringLiteral("  came back with:") << dsIndent(_clip(answer, 2000), QStringLiteral("    "));
        else if (!refusal.isEmpty()) lines << QStringLiteral("  problem: ") + refusal;
        const Json *steps = json::array(json::member(run, "steps"));
        if (steps && !steps->empty()) {
            if (!lines.isEmpty()) lines << QString();
            lines << QStringLiteral("  what it did:");
            for (const Json &step : *steps) {
                // A step with n 2, action "Click" and detail "Log in" becomes "2. Click — Log in",
                // followed by its error in brackets if it has one. A step without an action reads
                // "Working".
                QString line = QStringLiteral("    ") + dsOr(step, "n", QStringLiteral("•")) + QStringLiteral(". ") +
                               dsOr(step, "action", QStringLiteral("Working"));
                if (const QString detail = dsText(step, "detail").trimmed(); !detail.isEmpty()) line += QStringLiteral(" — ") + detail;
                if (const QString error = dsText(step, "error").trimmed(); !error.isEmpty())
                    line += QStringLiteral(" (failed: ") + error + u')';
                lines << line;
            }
        }
        if (const QString note = dsText(run, "note").trimmed(); !note.isEmpty()) lines << QStringLiteral("  ") + note;
        // Reached when the run had no answer, error, steps or note, so the card is not left blank.
        if (lines.isEmpty()) lines << QStringLiteral("  (nothing came back)");
    } else if (tool == QLatin1String("manage_tasks")) {
        QString s = QStringLiteral("  ") + v("progress");
        if (!v("focus").isEmpty()) s += QStringLiteral("  ·  now: ") + v("focus");
        lines << s;
    } else {
        lines << _block(_encode(r));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> DesktopAgentService::_browseShot(const std::optional<Json> &result) {
    if (!result) return std::nullopt;
    const Json *inner = json::object(json::member(*result, "data"));
    // The same unwrapping as in _outBlock: the steps are under "data" when that is an object,
    // otherwise at the top level.
    const Json *steps = json::array(json::member(inner ? *inner : *result, "steps"));
    if (!steps) return std::nullopt;
    // Walks backwards and skips steps with a blank image, so with images on steps 1 and 3 of 5 the
    // one of step 3 is returned.
    for (auto it = steps->rbegin(); it != steps->rend(); ++it) {
        const QString image = dsText(*it, "image").trimmed();
        if (!image.isEmpty()) return image;
    }
    return std::nullopt;
}

QString DesktopAgentService::_short(const QString &path) {
    if (path.isEmpty()) return path;
    // Both kinds of slash separate, and the shortened path is joined with forward slashes:
    // "C:\work\app\src\a.txt" becomes "…/app/src/a.txt". A leading slash yields an empty first
    // part that counts too, so "/a/b/c" has four parts and becomes "…/a/b/c".
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (parts.size() <= 3) return path;
    return QStringLiteral("…/") + parts.mid(parts.size() - 3).join(QLatin1Char('/'));
}

QString DesktopAgentService::_firstLine(const QString &text) {
    // Trimming the whole text first skips leading blank lines, so the first line with words is
    // taken. The second trim removes spaces left at the end of that line.
    const QString line = dsLines(text.trimmed()).value(0).trimmed();
    return line.size() > 80 ? line.left(80) + QStringLiteral("…") : line;
}

QString DesktopAgentService::_clip(const QString &text, int max) {
    if (text.size() <= max) return text;
    // Text of 3500 characters with a limit of 3000 keeps the first 3000 and then says "... 500
    // more characters". That closing line comes on top of the limit.
    return text.left(max) + QStringLiteral("\n  ... ") + QString::number(text.size() - max) + QStringLiteral(" more characters");
}

QString DesktopAgentService::_block(const QString &text, int max) {
    // The closing line is added before indenting, so it is indented along with the text and stands
    // two spaces deeper than the rest.
    return dsIndent(_clip(text, max), QStringLiteral("  "));
}

QString DesktopAgentService::_encode(const Json &value) {
    try {
        // The strict handler throws when a string is not valid UTF-8, as raw command output can
        // be; the catch below then falls back to dumpJson, so a card still gets its text.
        return QString::fromUtf8(QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::strict)));
    } catch (const std::exception &) {
        return QString::fromUtf8(dumpJson(value));
    }
}

} // namespace qh
