// The actions of the file tool that read, write and edit files, list folders and show them.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <qcoroprocess.h>
#include "platform/os/process_start.h"

#include "platform/json_fields.h"
#include "services/device/files/checked_folder.h"
#include "services/device/files/local_files_text.h"
#include "services/device/files/local_files_tool.h"
#include "services/device/files/user_folders.h"

namespace qh {

using namespace Qt::StringLiterals;

namespace {

using LfKind = LocalFilesError::Kind;

// Being noreturn, it can end a branch or a whole function that owes a value, as at the end of
// execute.
[[noreturn]] void lfFail(LfKind kind, const QString &message) { throw LocalFilesError(kind, message); }

// A text argument: none when absent or null; any other non-text value fails the call.
std::optional<QString> lfTextArg(const Json &args, std::string_view key) {
    const Json *v = json::member(args, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) lfFail(LfKind::invalidArgument, fromStd(std::string(key)) + u" must be text"_s);
    return fromStd(v->get<std::string>());
}

// A missing path becomes an empty one, which _info and _open give a meaning of their own: the
// overview of places and the workspace folder.
QString lfPathArg(const Json &args) { return lfTextArg(args, "path").value_or(QString()); }

std::optional<qint64> lfNumberArg(const Json &args, std::string_view key) { return json::truncatedInt(json::member(args, key)); }

// Names that make a folder an application or a package that a file manager may run.
bool lfIsBundleName(const QString &name) {
    // Entries must be in lower case with their dot, because they are compared with the end of the
    // lowered name: "Tool.APP" matches ".app".
    static const char16_t *const kBundles[] = {u".app", u".bundle", u".framework", u".plugin", u".pkg", u".mpkg",
                                               u".kext", u".appex", u".xpc", u".prefpane", u".saver", u".workflow",
                                               u".action", u".appdir", u".desktop"};
    const QString lower = name.toLower();
    for (const char16_t *ext : kBundles)
        if (lower.endsWith(QStringView(ext))) return true;
    return false;
}

QCoro::Task<LocalFilesTool::OpenOutcome> lfXdgOpen(QString folder) {
    QProcess process;
    auto coro = qCoro(process);
    // The folder travels as one separate argument, with no shell in between, so spaces and quotes
    // in its name need no escaping.
    const QStringList arguments{folder};
    const QString program = u"xdg-open"_s;
    const bool started = co_await platform::startProcess(process, program, arguments);
    if (!started) co_return LocalFilesTool::OpenOutcome{-1, process.errorString()};
    co_await coro.waitForFinished(std::chrono::seconds(30));
    // Read before the check for a process that is still running, so that even an opener about to
    // be killed reports what it has written so far.
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Still running after the 30 seconds: it is ended and counted as a failure, since there is no
    // exit code to report.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_return LocalFilesTool::OpenOutcome{-1, err};
    }
    // An exit code means something only after a normal exit. A crash becomes -1, which keeps 0 as
    // the sign of success that _open tests for.
    co_return LocalFilesTool::OpenOutcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, err};
}

} // namespace

// An empty opener is replaced by lfXdgOpen, so _open can call _opener without testing it first.
LocalFilesTool::LocalFilesTool(Opener opener) : _opener(opener ? std::move(opener) : Opener(&lfXdgOpen)) {}

QCoro::Task<Json> LocalFilesTool::execute(QString action, Json args) {
    // Arguments of any other shape count as none given, so the handlers below can rely on an
    // object and report what is missing themselves.
    if (!args.is_object()) args = Json::object();
    // Action names are matched exactly, including case. Only search and open are awaited; the
    // other actions run to their end before execute gives up control.
    if (action == u"list") co_return _list(args);
    if (action == u"read") co_return _read(args);
    if (action == u"write") co_return _write(args);
    if (action == u"edit") co_return _edit(args);
    if (action == u"copy") co_return _copyOrMove(args, false);
    if (action == u"move") co_return _copyOrMove(args, true);
    if (action == u"delete") co_return _delete(args);
    if (action == u"mkdir") co_return _mkdir(args);
    if (action == u"search") {
        Json result = co_await _search(std::move(args));
        co_return result;
    }
    if (action == u"info") co_return _info(args);
    if (action == u"open") {
        Json result = co_await _open(std::move(args));
        co_return result;
    }
    lfFail(LfKind::invalidArgument, u"Unknown action \""_s + action
                                        + u"\". Use list, read, write, edit, copy, move, delete, mkdir, search, info or open."_s);
}

Json LocalFilesTool::_read(const Json &args) {
    // The flag is false in the methods here that only look and true in those that write, edit or
    // make folders. Work goes on with the returned path, while the path as given is passed along
    // beside it.
    const QString path = _check(lfPathArg(args), false);
    const QFileInfo info(path);
    // Said as it is, so the model lists the folder instead of looking for a file elsewhere.
    if (info.isDir()) lfFail(LfKind::refusal, u"That is a folder, not a file: "_s + path + u". List it to see what it holds."_s);
    if (!info.isFile()) lfFail(LfKind::refusal, u"No such file: "_s + path);
    // Judged by the size on disk, before the read, so that a huge file is not loaded just to be
    // refused.
    if (LocalFilesText::tooBig(info.size()))
        lfFail(LfKind::refusal, u"That file is "_s + LocalFilesText::sizeText(info.size())
                                    + u" — too big to read into a chat. Ask for a specific part of it instead."_s);
    const QByteArray bytes = _readChecked(path, lfPathArg(args));
    if (LocalFilesText::looksBinary(bytes)) lfFail(LfKind::refusal, u"That looks like a binary file, not text: "_s + path);

    const QString text = LocalFilesText::decode(bytes);
    const QStringList lines = LocalFilesText::lines(text);
    const qsizetype total = lines.size();
    const std::optional<qint64> offset = lfNumberArg(args, "offset");
    // offset counts lines from 1 and start from 0: offset 5 gives start 4. An absent, zero or
    // negative offset starts at the top.
    const qint64 start = offset && *offset >= 1 ? *offset - 1 : 0;
    // Of 10 lines, offset 10 shows the last and 11 is refused. Reading *offset is sound here,
    // because start can reach a total of 1 or more only when an offset was given. A text with no
    // lines is let through whatever the offset.
    if (start >= total && total >= 1)
        lfFail(LfKind::refusal, u"offset %1 is past the end of the file — it has %2 lines."_s.arg(*offset).arg(total));
    QStringList slice = lines.mid(qsizetype(std::min<qint64>(start, total)));
    bool truncated = false;
    // A max_lines that covers the rest is no truncation, and a negative one counts as 0. With 100
    // lines, offset 11 and max_lines 20, start is 10, 90 lines shrink to 20, last_line is 30 and
    // the answer suggests offset 31.
    if (const std::optional<qint64> maxLines = lfNumberArg(args, "max_lines"); maxLines && *maxLines < slice.size()) {
        slice = slice.mid(0, qsizetype(std::max<qint64>(0, *maxLines)));
        truncated = true;
    }
    // Numbering is on unless the caller turns it off with an explicit false.
    const bool numbered = !json::isFalse(args, "numbered");
    QString content;
    if (numbered) {
        // Numbers count from the top of the file, not of the slice, so they can be used as the
        // next offset: with start 10 the first line shown is 11.
        for (qsizetype i = 0; i < slice.size(); ++i)
            content += QString::number(start + 1 + i) + u'\t' + slice.at(i) + u'\n';
    } else {
        // A whole file without numbers is returned as decoded, with its own line endings; a part
        // of it is joined again with plain "\n".
        content = start > 0 || truncated ? slice.join(u'\n') : text;
    }
    const qint64 lastLine = start + slice.size();

    Json result = Json::object();
    result["path"] = toStd(path);
    // The size of the whole file, even when only some of its lines are returned.
    result["bytes"] = info.size();
    result["total_lines"] = total;
    result["first_line"] = start + 1;
    result["last_line"] = lastLine;
    result["truncated"] = truncated;
    result["numbered"] = numbered;
    if (truncated)
        result["more"] = toStd(u"Showing to line %1 of %2. Read on with offset: %3."_s.arg(lastLine).arg(total).arg(lastLine + 1));
    if (numbered)
        result["hint"] = "Line numbers and the tab after them are NOT in the file. Strip them before using this text as "
                         "edit.old_string.";
    result["content"] = toStd(content);
    return result;
}

Json LocalFilesTool::_write(const Json &args) {
    const QString path = _check(lfPathArg(args), true);
    // Missing or null content counts as empty text, not as an error.
    const QString content = lfTextArg(args, "content").value_or(QString());
    const bool append = json::isTrue(args, "append");
    // Made a folder at a time through descriptors: a link swapped in makes nothing where it leads.
    CheckedFolder::make(QFileInfo(path).path(), lfPathArg(args));
    // The parent folders have to exist by now, which is why they are made just before this call.
    const bool created = _writeChecked(path, lfPathArg(args), content.toUtf8(), append, false);

    Json result = Json::object();
    result["path"] = toStd(path);
    // A fresh QFileInfo after the write gives the new size; after an append it includes what was
    // there before.
    result["bytes"] = QFileInfo(path).size();
    result["created"] = created;
    result["appended"] = append;
    return result;
}

// Finds old_string in the decoded text, replaces it in a copy in memory and writes the whole text
// back. Every check comes before the single _writeChecked call, so a refused edit leaves the file
// as it was.
Json LocalFilesTool::_edit(const Json &args) {
    const QString path = _check(lfPathArg(args), true);
    const std::optional<QString> oldString = lfTextArg(args, "old_string");
    // The counting loop below depends on this: an empty needle would be found at the same position
    // again and again, and the loop would not end.
    if (!oldString || oldString->isEmpty())
        lfFail(LfKind::invalidArgument, u"old_string is required — the exact text to replace. To create a file or "
                                        u"overwrite it completely, use action=\"write\" instead."_s);
    const std::optional<QString> newString = lfTextArg(args, "new_string");
    if (!newString) lfFail(LfKind::invalidArgument, u"new_string is required. Pass \"\" to delete the matched text."_s);
    if (*oldString == *newString)
        lfFail(LfKind::invalidArgument, u"old_string and new_string are identical, so this edit would do nothing. Check "
                                        u"which one you meant to change."_s);
    const QFileInfo info(path);
    if (!info.isFile()) lfFail(LfKind::refusal, u"No such file: "_s + path);
    if (LocalFilesText::tooBig(info.size()))
        lfFail(LfKind::refusal, u"That file is "_s + LocalFilesText::sizeText(info.size()) + u" — too big to edit safely."_s);
    const QByteArray bytes = _readChecked(path, lfPathArg(args));
    if (LocalFilesText::looksBinary(bytes)) lfFail(LfKind::refusal, u"That looks like a binary file, not text: "_s + path);
    // Writing back the decoded text would turn every byte it could not read into U+FFFD.
    const std::optional<QString> decoded = LocalFilesText::decodeStrict(bytes);
    if (!decoded)
        lfFail(LfKind::refusal, u"That file is not valid UTF-8 text, so editing it would damage the characters Quarnhold "
                                u"cannot read. Nothing was changed: "_s + path);
    const QString &text = *decoded;

    QString needle = *oldString;
    QString replacement = *newString;
    bool crlfNote = false;
    // The CRLF attempt is made only when the exact text is absent and the file has at least one
    // CRLF, so an exact match is used unconverted.
    if (!text.contains(needle) && text.contains(u"\r\n"_s)) {
        // Existing CRLFs are reduced to "\n" first, otherwise they would turn into "\r\r\n". Thus
        // "a\r\nb\nc" becomes "a\r\nb\r\nc".
        const auto toCrlf = [](QString s) { return s.replace(u"\r\n"_s, u"\n"_s).replace(u"\n"_s, u"\r\n"_s); };
        const QString crlf = toCrlf(*oldString);
        if (text.contains(crlf)) {
            needle = crlf;
            // The new text is converted as well, so that the edit does not put bare "\n" endings
            // into a CRLF file.
            replacement = toCrlf(*newString);
            crlfNote = true;
        }
    }
    qsizetype count = 0;
    // Continues after each match, so overlapping ones are not counted: "aa" occurs twice in
    // "aaaa". QString::replace goes through the text the same way, which makes count the number of
    // replacements under replace_all.
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size())) ++count;
    const QString name = info.fileName();
    if (count == 0)
        lfFail(LfKind::refusal, u"That text was not found in "_s + name
                                    + u". It must match the file EXACTLY, including indentation. Read the file and copy "
                                      u"the text from it rather than retyping it."_s);
    const bool all = json::isTrue(args, "replace_all");
    if (count > 1 && !all)
        lfFail(LfKind::refusal, u"That text appears %1 times in %2, so this edit is ambiguous and was NOT applied. Include a "
                                u"few surrounding lines to make it unique, or pass replace_all: true if you meant all %1."_s
                                    .arg(count)
                                    .arg(name));
    const qsizetype first = text.indexOf(needle);
    const qsizetype firstLine = 1 + QStringView(text).first(first).count(u'\n');
    QString edited = text;
    // Without replace_all there is exactly one match at this point, so replacing at first covers
    // it.
    if (all)
        edited.replace(needle, replacement);
    else
        edited.replace(first, needle.size(), replacement);

    _writeChecked(path, lfPathArg(args), edited.toUtf8(), false, true);

    Json result = Json::object();
    result["path"] = toStd(path);
    result["replaced"] = all ? count : 1;
    result["first_line"] = firstLine;
    result["bytes"] = QFileInfo(path).size();
    if (crlfNote) result["note"] = "Matched after converting your text to this file's CRLF line endings. The file still uses CRLF.";
    return result;
}

Json LocalFilesTool::_list(const Json &args) {
    const QString path = _check(lfPathArg(args), false);
    if (!QFileInfo(path).isDir()) lfFail(LfKind::refusal, u"No such folder: "_s + path);
    const qint64 limit = lfNumberArg(args, "limit").value_or(200);
    const bool recursive = json::isTrue(args, "recursive");
    // Links are listed, never followed into; refused places are neither listed nor entered.
    Json entries = Json::array();
    // The callback decides entry by entry: true goes on with the walk, false ends it.
    _walk(path, recursive, [&](const QString &entryPath, const QFileInfo &info) {
        // Tested before anything is added, so entries cannot grow past limit; a limit of 0 or less
        // gives an empty list.
        if (qint64(entries.size()) >= limit) return false;
        // A link whose target is gone is passed over and does not use up any of the limit.
        if (!info.exists()) return true;
        Json entry = Json::object();
        entry["path"] = toStd(entryPath);
        entry["name"] = toStd(entryPath.mid(entryPath.lastIndexOf(u'/') + 1));
        entry["type"] = info.isDir() ? "dir" : "file";
        entry["bytes"] = info.size();
        entry["modified"] = toStd(LocalFilesText::modifiedText(info.lastModified()));
        entries.push_back(std::move(entry));
        return true;
    });
    Json result = Json::object();
    result["path"] = toStd(path);
    // count and truncated are taken before entries is moved into the result.
    result["count"] = entries.size();
    // True as soon as the limit is reached, so it tells the caller that there may be more, not
    // that there is.
    result["truncated"] = qint64(entries.size()) >= limit;
    result["entries"] = std::move(entries);
    return result;
}

Json LocalFilesTool::_info(const Json &args) {
    const QString given = lfPathArg(args);
    Json result = Json::object();
    // Without a path the answer describes the places the tool works with, so a caller can learn
    // the writable roots before choosing one.
    if (given.trimmed().isEmpty()) {
        const UserFolders &folders = UserFolders::current();
        const QStringList roots = _writableRoots();
        const QString ws = workspace();
        result["home"] = toStd(folders.home);
        result["desktop"] = toStd(folders.desktop);
        result["documents"] = toStd(folders.documents);
        result["downloads"] = toStd(folders.downloads);
        result["quarnhold"] = toStd(ws);
        Json list = Json::array();
        for (const QString &r : roots) list.push_back(toStd(r));
        result["writable_roots"] = std::move(list);
        result["note"] = toStd(u"READS work anywhere on this computer except credential stores (keys, the sign-ins of cloud, coding and "
                               u"package tools, keyrings, browsers' cookies and logins, Quarnhold's own data) and files "
                               u"that hold a private key. "
                               u"WRITES, moves and deletes are limited to "_s
                               + roots.join(u", "_s) + u" and refuse on Windows/Program Files. Copy anything you find into "_s
                               + ws + u"."_s);
        return result;
    }
    const QString path = _check(given, false);
    const QFileInfo info(path);
    result["path"] = toStd(path);
    if (info.isDir()) {
        result["type"] = "dir";
        result["modified"] = toStd(LocalFilesText::modifiedText(info.lastModified()));
    } else if (info.isFile()) {
        result["type"] = "file";
        result["bytes"] = info.size();
        result["modified"] = toStd(LocalFilesText::modifiedText(info.lastModified()));
    } else {
        // A path with nothing behind it is an answer here and not an error as in _read and _list,
        // so info can be used to ask whether something exists.
        result["exists"] = false;
        return result;
    }
    result["exists"] = true;
    return result;
}

Json LocalFilesTool::_mkdir(const Json &args) {
    const QString path = _check(lfPathArg(args), true);
    // No result is looked at, so the answer below is reached only when neither _check nor make has
    // thrown.
    CheckedFolder::make(path, lfPathArg(args));
    Json result = Json::object();
    result["path"] = toStd(path);
    result["created"] = true;
    return result;
}

// Shows a folder through _opener. Once _check has passed, refusals come back as an answer with ok
// false and a reason, not as a LocalFilesError like those of the other actions here.
QCoro::Task<Json> LocalFilesTool::_open(Json args) {
    const QString product = workspace();
    const QString trimmed = lfPathArg(args).trimmed();
    // A relative path is taken from the workspace and tidied: with a workspace of /w, "a/../b"
    // becomes /w/b. An absolute path keeps its place, and a blank one means the workspace itself.
    const QString target =
        trimmed.isEmpty() ? product : QDir::cleanPath(QDir(product).absoluteFilePath(_expandHome(trimmed)));
    // The returned path is not used; the call matters for what it throws, and that leaves _open
    // instead of passing through refuse.
    _check(target, false);
    Json result = Json::object();
    const auto refuse = [&](const QString &error) {
        result["ok"] = false;
        result["path"] = toStd(target);
        result["error"] = toStd(error);
        return result;
    };
    const QFileInfo info(target);
    if (!info.isDir()) {
        // Only the workspace is made on demand. Any other missing folder is refused, so a mistyped
        // path does not create one.
        if (target != QDir::cleanPath(product)) co_return refuse(u"That folder does not exist: "_s + target);
        QDir().mkpath(target);
    }
    // Only a plain folder is shown: a package folder or a link to one could start a program.
    const QString real = _resolved(target);
    // Both names are tested, so a link called "photos" that leads to "Tool.app" is refused
    // although its own name looks harmless.
    if (lfIsBundleName(QFileInfo(target).fileName()) || lfIsBundleName(QFileInfo(real).fileName()))
        co_return refuse(u"That is an application or package, not a plain folder, so Quarnhold will not open it: "_s + target);
    // The copy lives in the coroutine's frame, so it stays valid through the await whatever
    // happens to _opener meanwhile.
    const Opener opener = _opener;
    // The resolved path is opened, one of the two whose names were just tested, while the answer
    // reports target, the path the caller will recognise.
    const OpenOutcome outcome = co_await opener(real);
    if (outcome.exitCode == 0) {
        result["ok"] = true;
        result["path"] = toStd(target);
        co_return result;
    }
    // The opener's own words are preferred. When it wrote none, the code is given instead; with
    // lfXdgOpen, -1 stands for a failed start, a timeout or a crash.
    const QString error = outcome.errorOutput.trimmed();
    co_return refuse(error.isEmpty() ? u"The file manager exited with code %1."_s.arg(outcome.exitCode) : error);
}

} // namespace qh
