// The tools that work on the person's own computer: files, the shell, the agent's Python, the
// coding agent, the browser worker, installed integrations and notifications.
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

namespace {

// glob: the device tool's search takes the pattern as `name`; `name` goes even when the model
// left `pattern` out.
ToolRoute globFilesRoute(const Json &arguments) {
    // The rest of the function looks keys up by name, so it needs an object here whatever the
    // model sent. {"path": "/p", "pattern": "*.ts"} leaves as {"action": "search", "path": "/p",
    // "name": "*.ts"}.
    const Json in = argumentsMap(arguments);
    Json out = Json::object();
    out["action"] = "search";
    // A missing path still goes out, as null, so the device tool sees the key and can answer for
    // it.
    out["path"] = in.value("path", Json());
    out["name"] = in.value("pattern", Json());
    // An explicit null counts as not given. The contains() test has to come first: `in` is const,
    // and indexing a const object by an absent key is undefined.
    if (in.contains("limit") && !in["limit"].is_null()) out["limit"] = in["limit"];
    return {device_tool::kLocalFiles, std::move(out)};
}

// grep: the query becomes `contains`; the optional refinements go only when given.
ToolRoute grepFilesRoute(const Json &arguments) {
    const Json in = argumentsMap(arguments);
    Json out = Json::object();
    out["action"] = "search";
    out["path"] = in.value("path", Json());
    // Sent as null when the model left the query out. Dropping the key instead would make the
    // request look like a glob search.
    out["contains"] = in.value("query", Json());
    // Copies one optional argument, under a new name if need be. Absent and null are both skipped,
    // but false and 0 are values and go through, so an explicit "regex": false reaches the device.
    auto carry = [&](const char *from, const char *to) {
        if (in.contains(from) && !in[from].is_null()) out[to] = in[from];
    };
    // The one refinement that changes its name: grep's `pattern` limits which files are searched,
    // which the device calls `name`, just as for glob. An argument added to grepSpec needs its own
    // carry line here, or it is dropped without a word.
    carry("pattern", "name");
    carry("regex", "regex");
    carry("case_sensitive", "case_sensitive");
    carry("context", "context");
    carry("limit", "limit");
    return {device_tool::kLocalFiles, std::move(out)};
}

// Ignores whatever arguments came, so stray keys from the model never reach the device tool.
ToolRoute workspaceInfoRoute(const Json &) {
    // The double braces matter: a list holding one string-first pair becomes the object {"action":
    // "info"}, where single braces would give an array of two strings.
    return {device_tool::kLocalFiles, Json{{"action", "info"}}};
}

} // namespace

// Reads a file in slices. It is the partner of grep, which reports line numbers, and of edit,
// which needs text copied from here without the number and tab in front of each line.
ToolSpec readSpec() {
    return row("read", kReadOnly, localFiles("read"),
               _obj({{"path", _str("Absolute path to the file.")},
                     {"offset", _int("Start at this line (1-based).")},
                     {"max_lines", _int("Stop after this many lines.")},
                     {"numbered", _bool("Line numbers, on by default. Set false when you need the file's exact bytes "
                                        "rather than something to read.")}},
                    {"path"}),
               "Read a text file from the user's computer. Returns lines numbered like `cat -n` — the number and the tab "
               "are NOT part of the file, so strip them before passing text to `edit`. Use `offset` and `max_lines` to "
               "walk a file too large to read at once, or to jump straight to a line `grep` reported. Paths must be "
               "absolute. On a job that reads many files, write down what you need from each one (in the file you are "
               "producing, or your task list) before reading the next: in a long turn earlier results are condensed and "
               "their contents drop out of view.");
}

// Changes part of a file by exact match, so the model has to have read the current text first.
// Stale or retyped text does not match, which protects against overwriting a version it has not
// seen.
ToolSpec editSpec() {
    // new_string is required although it may be empty, because an empty string is the way to
    // delete: a forgotten argument must not pass for a deletion. With old_string found three
    // times, the call is refused unless replace_all is true, and then all three change. The
    // `confirmed` argument has the same text here as in write, file_op, bash and python, through
    // the shared kConfirmedText.
    return row("edit", kNone, localFiles("edit"),
               _obj({{"path", _str("Absolute path to the file.")},
                     {"old_string", _str("The exact text to replace, copied from a read.")},
                     {"new_string", _str("What to put there. Empty string deletes it.")},
                     {"replace_all", _bool("Replace every occurrence rather than refusing.")},
                     {"confirmed", _str(kConfirmedText)}},
                    {"path", "old_string", "new_string"}),
               "Replace one exact piece of text in a file on the user's computer.\n"
               "THIS IS HOW YOU MODIFY A FILE — not `write`, which replaces the whole thing and silently loses the parts "
               "you were not thinking about.\n"
               "`old_string` must match the file EXACTLY, including indentation. If it appears more than once the edit "
               "is refused rather than applied to the wrong one, so include surrounding lines to make it unique, or pass "
               "replace_all for a rename.\n"
               "For work on a code project (bugs, features, tests) use `code` when you have it.");
}

// Writes a whole file. The description steers partial changes to edit, because text the model
// leaves out of `content` is gone from the file after a replace.
ToolSpec writeSpec() {
    // `append` changes the meaning of `content` from the full file to the part added at its end.
    // Both path and content are required, so making an empty file takes an explicit empty string.
    return row("write", kNone, localFiles("write"),
               _obj({{"path", _str("Absolute path to write.")},
                     {"content", _str("The full contents.")},
                     {"append", _bool("Add to the end instead of replacing.")},
                     {"confirmed", _str(kConfirmedText)}},
                    {"path", "content"}),
               "Create a file, or replace one end to end, on the user's computer. To change part of an existing file use "
               "`edit` instead — rewriting a file to alter a few lines is how content gets silently dropped.\n"
               "For work on a code project (bugs, features, tests) use `code` when you have it.");
}

// Finds files by path, where grep finds them by what they contain. Both end in the same device
// search, and globFilesRoute does the renaming.
ToolSpec globSpec() {
    return row("glob", kReadOnly, globFilesRoute,
               _obj({{"path", _str("Absolute folder to search in.")},
                     {"pattern", _str("The glob, matched against the path relative to `path`.")},
                     {"limit", _int("Maximum results. Default 50.")}},
                    {"path", "pattern"}),
               "Find files by path pattern. `*` stops at a folder boundary, `**` crosses it, `{a,b}` alternates: "
               "\"src/**/*.py\" finds every Python file under src, \"*.{ts,tsx}\" the TypeScript files at the top. A "
               "pattern with no wildcard and no slash matches any file whose name contains it. Never descends into "
               "node_modules, .git, build and the like.");
}

// Searches inside files and gives line numbers that go straight into read's `offset`. Its
// arguments are renamed by grepFilesRoute before they reach the device.
ToolSpec grepSpec() {
    // `query` and `pattern` are easy to swap: the first is looked for in the text, the second is a
    // glob on file names. `regex` affects `query` alone, so a `pattern` such as "*.cpp" stays a
    // glob with regex on.
    return row("grep", kReadOnly, grepFilesRoute,
               _obj({{"path", _str("Absolute folder to search in.")},
                     {"query", _str("Text or regular expression to find.")},
                     {"pattern", _str("Optional glob restricting which files are searched.")},
                     {"regex", _bool("Treat `query` as a regular expression.")},
                     {"case_sensitive", _bool("Match case exactly. Default false.")},
                     {"context", _int("Also return this many lines either side of each hit.")},
                     {"limit", _int("Maximum results. Default 50.")}},
                    {"path", "query"}),
               "Search file CONTENTS. Returns every matching line with its line number, so you can go straight to it "
               "with `read`. Literal text by default; set regex for a pattern. Narrow it with `pattern` to search only "
               "certain files.");
}

// Lists a folder by place rather than by name pattern, so it suits a first look before glob or
// grep.
ToolSpec listDirSpec() {
    // The arguments carry the device's own names, so the plain localFiles route is enough and no
    // function of its own is needed. `limit` states no default here, unlike the 50 given for glob
    // and grep.
    return row("list_dir", kReadOnly, localFiles("list"),
               _obj({{"path", _str("Absolute folder path.")},
                     {"recursive", _bool("Include subfolders.")},
                     {"limit", _int("Maximum entries.")}},
                    {"path"}),
               "List what is in a folder, with type and size.");
}

// Gathers the file actions that change the disk or open a path. The text sends deletions here
// instead of to bash, because a delete through this tool can go to the Recycle Bin and a shell
// delete cannot be undone.
ToolSpec fileOpSpec() {
    // The model supplies `action` itself, so the route names the device tool without fixing an
    // action as localFiles("read") does. The enum therefore decides what is offered: a value added
    // to it goes to the same device tool that serves read, write and search. `to` cannot be in the
    // required list because delete, mkdir and open have no destination; its text says which
    // actions need it.
    return row("file_op", kNone, device(device_tool::kLocalFiles),
               _obj({{"action", _enum({"copy", "move", "delete", "mkdir", "open"}, "What to do.")},
                     {"path", _str("Absolute path to act on.")},
                     {"to", _str("Destination, for copy and move.")},
                     {"recursive", _bool("Required to delete a folder that is not empty.")},
                     {"overwrite", _bool("Replace an existing destination.")},
                     {"confirmed", _str(kConfirmedText)}},
                    {"action", "path"}),
               "Copy, move, delete or make files and folders on the user's computer, or open one (\"open\" reveals the "
               "path in their file manager). A delete outside the Quarnhold folder goes to the Recycle Bin (Trash) when "
               "this computer has one, so it can be undone; the result says where it went. Do not tell the user such a "
               "delete is permanent. Delete their files with this tool, not with a shell command: a shell delete cannot "
               "be undone.");
}

// Tells the model where the user's folders are. The file tools ask for absolute paths, so this
// comes before them when a path is not yet known.
ToolSpec workspaceInfoSpec() {
    // The empty property object shows the model that there is nothing to pass, and the route
    // builds the fixed request by itself.
    return row("workspace_info", kReadOnly, workspaceInfoRoute, _obj(Json::object()),
               "Where the user's home, desktop, documents, downloads and Quarnhold folders are, and which of them you may "
               "write to. Call this before guessing at a path.");
}

// Runs a command in the user's own shell, with the user's own Python on the path. That is why the
// text keeps it apart from the python tool: a package installed with this shell's pip would not be
// importable there.
ToolSpec bashSpec() {
    // State carries over in part: after a `cd`, the next call starts in the new directory, but a
    // variable set in one call is gone in the next and has to be set in the command that uses it.
    // `cwd` overrides the directory for a single call and leaves the persisted one as it was.
    return row("bash", kSlow, device(device_tool::kRunCommand),
               _obj({{"command", _str("The command line to run.")},
                     {"cwd", _str("Run here for this one command, overriding the persisted directory.")},
                     {"timeout_seconds", _int("Give up after this long.")},
                     {"confirmed", _str(kConfirmedText)}},
                    {"command"}),
               "Run a shell command on the user's computer — PowerShell on Windows, sh elsewhere. This is the general "
               "way to get things done here, and it has network access.\n"
               "The working directory PERSISTS between calls; environment variables do not — set them in the command "
               "that uses them.\n"
               "Destructive commands stop for the user's approval automatically, so write the command you actually "
               "mean. If one is refused, say so plainly and do not look for another route.\n"
               "The `python` and `pip` of this shell are the user's own install, not the runtime of the `python` tool. "
               "A package for your own scripts is installed for the `python` tool (its description says how), never "
               "with their `pip`.\n"
               "Never state where something was installed without checking: run `python -c \"import sys; "
               "print(sys.executable)\"` or `python -m pip show <package>` with the same Python and report what it "
               "printed.\n"
               "On Windows, write PowerShell: `2>$null` instead of `2>/dev/null`, `;` or `if ($?) {…}` instead of `&&`, "
               "`$env:USERPROFILE` for the home folder, `Get-Content -Tail n` instead of `tail`.\n"
               "For work on a code project use `code` when you have it.");
}

// Runs code in the managed runtime, separate from the interpreter that bash finds. Adding a
// package takes both tools in order: print sys.executable here, then run that path with `-m pip
// install` in bash.
ToolSpec pythonSpec() {
    // Only the program text is required. The note on --break-system-packages is tied to a path
    // under .quarnhold, so it must not be loosened: with the user's own interpreter the flag would
    // let pip change packages their system manages.
    return row("python", kSlow, device(device_tool::kRunPython),
               _obj({{"code", _str("The program to run.")},
                     {"cwd", _str("Directory to run it in.")},
                     {"timeout_seconds", _int("Give up after this long.")},
                     {"confirmed", _str(kConfirmedText)}},
                    {"code"}),
               "Run a Python program with Quarnhold's own managed Python runtime — never the user's Python. `bpy` is "
               "never importable here.\n"
               "To add a package for this tool: print `sys.executable` here, then in `bash` run that interpreter with "
               "`-m pip install <package>` (prefixed with `&` under PowerShell), adding `--break-system-packages` when "
               "the path is under `.quarnhold` (that runtime is a managed install, and it is ours, so this is safe and "
               "never touches their Python).\n"
               "Say where something was installed only after printing `sys.executable` or the module's `__file__`.");
}

// Passes a whole project job to the coding agent. It is also the tool that edit, write and bash
// point to for project work, "when you have it", since a profile may leave it out.
ToolSpec codeSpec() {
    // Nothing is required because the defaults make the common call short: {"brief": "..."} alone
    // means start, in the current project, continuing its session. What else is needed depends on
    // the action and is said in each text: `brief` for start and steer, `job_id` for status,
    // result and stop. Similar actions differ in what survives: steer keeps the job's progress,
    // restart keeps the memory but not the process, and kill leaves the agent off.
    return row("code", kSlow, tagged(route_tag::kCode),
               _obj({{"action", _enum({"start", "steer", "status", "result", "stop", "list", "cleanup", "restart", "kill"},
                                      "What to do. Defaults to start.")},
                     {"brief", _str("For start: the whole job, self-contained. For steer: the correction to pass on.")},
                     {"project", _str("Which project, by the name the user calls it. Omit to use the one already being "
                                      "worked in.")},
                     {"session", _enum({"continue", "fresh"},
                                       "For start. Defaults to continue, which resumes that project's existing session "
                                       "and its memory. Use fresh only when the user asks to start over — a long session "
                                       "is not a reason, the coding agent compacts its own history.")},
                     {"job_id", _str("For status, result and stop.")}}),
               "Hand work on a code project to the coding agent. Use it for anything touching a codebase (bugs, features, "
               "reviews, dependencies, tests, failures) rather than read/edit/bash — it runs far longer than a turn and "
               "shows the user every command and change.\n"
               "START IMMEDIATELY: do not announce it, name the tool, ask permission, or ask what you could find out by "
               "looking. Report what changed, not who did it.\n"
               "`brief` is the whole job, written for someone who cannot ask you anything. ONE job at a time. When the "
               "project is ambiguous or you do not recognise it, ask the user which one; never search the disk for it.\n"
               "Inside the project it works without asking; it asks the user before anything destructive or any write "
               "outside the project.\n"
               "`start` returns when the work is done — just report what changed. Only if it hands back `state: "
               "running`, say it is still going (they are notified when it lands) and check `status` if they ask. Never "
               "poll.\n"
               "One session per project lives on disk and is resumed by default; use `session` \"fresh\" only when the "
               "user asks to start over.\n"
               "`cleanup` for disk space or leftover processes (stops abandoned processes, removes old copies, logs and "
               "expired sessions — never a used project's memory or a running job); `restart` when wedged or "
               "misbehaving (clean process, memory kept); `kill` to stop it and leave it off.\n"
               "A correction while a job runs goes in `steer`, which keeps the job's progress; `stop` only when the user "
               "wants it stopped.");
}

// Drives a browser by goal. It is the fallback in a set order: plugins may name BrowserOS, which
// is then reached through mcp_tools and mcp_call, and fetch_page is enough for public static
// pages.
ToolSpec browseSpec() {
    // `url` is optional because the worker can find its own starting point from the task. The row
    // is marked kSlow like bash, python and code, the other tools here whose run time depends on
    // the work they are given.
    return row("browse", kSlow, device(device_tool::kBrowserUse),
               _obj({{"task", _str("The goal, in plain language.")},
                     {"url", _str("Where to start, if it matters.")}},
                    {"task"}),
               "First check plugins: if preferred_browser names BrowserOS, use its mcp_tools/mcp_call instead. This "
               "Chrome worker is only the default when BrowserOS is not enabled.\n"
               "Drive a real browser for a web task that needs clicking, typing or a signed-in session — never for "
               "Quarnhold's editors (that is `ask_editor` work). Describe the goal, not the clicks. It uses the user's "
               "own logged-in sessions; they watch every step and can stop it. For public, static pages use "
               "`fetch_page` instead.");
}

// Lists installed integrations without starting them. The preferred_browser value that browse
// tells the model to check first is looked for in this answer.
ToolSpec pluginsSpec() {
    // Takes no arguments. The wording keeps creative apps out unless the user names one, so that
    // ordinary content work goes to ask_editor and not to an app that happens to be installed.
    return row("plugins", kReadOnly, tagged(route_tag::kPlugins), _obj(Json::object()),
               "Discover installed MCP integrations and skills without starting apps. Use only when a task needs an "
               "external integration or the user asks what plugins are installed. Local creative apps are opt-in: only "
               "use one when the user explicitly names it. Quarnhold content creation uses ask_editor, not local "
               "application discovery.");
}

// First half of a pair with mcp_call. Applications are known by name alone until this returns
// their schemas, so calling before listing would mean guessing both the tool name and its
// arguments.
ToolSpec mcpToolsSpec() {
    return row("mcp_tools", kReadOnly, device(device_tool::kMcpTools),
               _obj({{"app", _str("The application name.")}}, {"app"}),
               "List the tools an attached MCP application exposes. Apps are advertised by NAME only until you ask — "
               "fetch the schemas here before calling one.");
}

// Second half of the pair: `app` is the name given to mcp_tools, and `tool` is one of the names it
// returned.
ToolSpec mcpCallSpec() {
    // `arguments` is a free object because its shape belongs to the chosen tool and is not known
    // when this table is built. It is not required, so a tool without parameters can be called
    // with app and tool alone. The row cannot be kReadOnly as mcp_tools is, since the called tool
    // may change things.
    return row("mcp_call", kNone, device(device_tool::kMcpCall),
               _obj({{"app", _str("The application name.")},
                     {"tool", _str("The tool name, from mcp_tools.")},
                     {"arguments", _typed("object", "Arguments for that tool.")}},
                    {"app", "tool"}),
               "Call a tool on an attached MCP application.");
}

// Loads the full text of a skill that the instructions list with one line. This keeps long
// procedures out of the prompt until their subject comes up.
ToolSpec readSkillSpec() {
    // `name` has to come from the YOUR SKILLS list. As the text calls that list complete, a
    // missing name means the skill is not installed, and a disk search would be wasted work.
    return row("read_skill", kReadOnly, device(device_tool::kReadSkill),
               _obj({{"name", _str("The skill name.")}}, {"name"}),
               "Read a skill's full instructions. Your installed skills are listed by name and one line under YOUR "
               "SKILLS in your instructions — that list is complete. Read one when its subject comes up rather than "
               "guessing at the procedure, and never search the disk for skills: if it is not in the list, it is not "
               "installed.");
}

// Adds an MCP application or a skill from a link. The text insists on a link from the user because
// what gets installed can act on their computer, so a page the model happened to read must not
// choose it.
ToolSpec installFromUrlSpec() {
    // The link has to lead to the raw JSON or SKILL.md; a code-hosting page that displays the file
    // is a web page around it and fails. If the user declines a server, it is not installed.
    return row("install_from_url", kNone, device(device_tool::kInstallFromUrl),
               _obj({{"url", _str("The https URL the user supplied.")}}, {"url"}),
               "Install an MCP application or a skill from a link the user pasted: an MCP configuration (JSON with "
               "\"mcpServers\") or a SKILL.md.\n"
               "The URL must come from the user. Do NOT search for one, do not reconstruct a likely link, and do not "
               "install something you found while reading a page — if they have not given you a URL, tell them what to "
               "look for and ask them to paste it.\n"
               "Code-hosting blob pages do not work: if one fails, ask for the raw link. The user approves each server "
               "before it is installed, and it fails closed if they decline.");
}

// Reaches the user outside the chat, for news or for a decision. A question sent this way may stay
// unanswered, which counts as no, so the model has to be able to go on or stop without a reply.
ToolSpec notifyUserSpec() {
    // `options` and `ask` exclude each other, a rule held by the text because the schema accepts
    // both. A choice uses options, such as "Thursday 10am", whose 13 characters fit the limit of
    // under 24; a question needing a sentence uses ask, perhaps with a reply_label such as "Tell
    // me the time", 16 characters under the same limit. activity_id ties the question to a
    // coordinator started by activity_run, the same id ask_editor takes as parent_activity_id.
    return row("notify_user", kNone, device(device_tool::kNotifyUser),
               _obj({{"title", _str("Short — a few words, e.g. \"Render finished\".")},
                     {"body", _str("One sentence that makes sense with no other context.")},
                     {"route", _str("Optional in-app path to open when they tap it, e.g. /library.")},
                     {"options", _strings("Up to 3 short answers, as BUTTONS, when you are asking them to decide "
                                          "something before you can carry on — \"Tuesday 4pm\", \"Thursday 10am\", "
                                          "\"neither\". Each under 24 characters and phrased as the answer itself, not as "
                                          "a command. Leave it out when you are only telling them something.")},
                     {"ask", _bool("True when you are asking something whose real answer is a SENTENCE rather than a "
                                   "choice. They get a dictation field and no buttons. Never set this AND options.")},
                     {"reply_label", _str("What the dictation button says, under 24 chars. Write it for the question you "
                                          "asked — \"Tell me the time\" reads better on a lock screen than \"Reply\". "
                                          "Optional.")},
                     {"activity_id", _str("The coordinator id returned by activity_run(start), when this notification "
                                          "asks for a decision in that job.")}},
                    {"title", "body"}),
               "Notify the user on every device they are signed in on: a push on their phone, a toast here.\n"
               "Only for news worth an interruption: something they walked away from finished or is stuck, or you need "
               "a decision to carry on. Never for progress, \"I have started\", or anything they will read in the chat "
               "shortly.\n"
               "The body must stand alone on a lock screen.\n"
               "UNANSWERED MEANS NO: do not ask again; decide, or stop and say why.\n"
               "Every question gets a dictation field automatically, so offer only the 2–3 likely answers.\n"
               "ANSWERED MEANS KEEP GOING: their reply arrives as the next message here, so a follow-up question after a "
               "reply is fine — one thing at a time, each shaped by the last answer.");
}

} // namespace qh::tool_rows
