/*
 * Answers path questions about a shell command from its text and from the folders the probe
 * supplies. Two forms of a path are used: normalise() folds dots and slashes but keeps the
 * spelling, and key() gives the lower-case form in which paths are compared. The constructor
 * prepares the workspace, home and consent table as keys, and the const methods then only read
 * them. Questions about raw command text go through the shared patterns, while wipedFolder() and
 * placeOf() take parsed words and work on their globs.
 */
#include "services/shell/where.h"

#include <QHash>
#include <fnmatch.h>

#include "core/quarnhold_paths.h"
#include "core/quarnhold_places.h"
#include "services/shell/shell_patterns.h"

namespace qh {

using platform::text::EcmaRegex;
using namespace Qt::StringLiterals;

namespace {

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

QString withoutOuterQuotes(QString s) {
    while (!s.isEmpty() && isQuote(s.front())) s.remove(0, 1);
    while (!s.isEmpty() && isQuote(s.back())) s.chop(1);
    return s;
}

// Options that take no value, in lower case because relativeWriteTargets() lowers an option before
// looking it up. An option without a colon that is absent here swallows the token after it, so in
// "-force out.txt" this entry is what keeps out.txt as an operand.
const QStringList kStandAloneOptions = {u"-force"_s, u"-nonewline"_s, u"-append"_s, u"-noclobber"_s, u"-passthru"_s,
                                        u"-recurse"_s, u"-notypeinformation"_s, u"-confirm"_s, u"-whatif"_s,
                                        u"-verbose"_s, u"-r"_s, u"-f"_s, u"-a"_s};
const QStringList kCopyVerbs = {u"copy-item"_s, u"cpi"_s, u"cp"_s, u"copy"_s};

// A glob segment: an unescaped *, ? or [ in it.
bool whGlobs(const QString &segment) {
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const QChar c = segment.at(i);
        if (c == u'\\') ++i;
        else if (c == u'*' || c == u'?' || c == u'[') return true;
    }
    return false;
}

// A segment's text with its escapes taken off.
QString whUnescaped(const QString &segment) {
    QString out;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        if (segment.at(i) == u'\\' && i + 1 < segment.size()) ++i;
        out += segment.at(i);
    }
    return out;
}

// The shell's match of a whole path: "/" only by "/", a leading dot only by a dot. Letter case
// is ignored, as the folders of some systems do.
bool whMatches(const QString &pattern, const QString &path) {
    return ::fnmatch(pattern.toUtf8().constData(), path.toUtf8().constData(), FNM_PATHNAME | FNM_PERIOD | FNM_CASEFOLD) == 0;
}

// The folder and its parents up to "/".
QStringList whSelfAndAbove(const QString &folder) {
    QStringList out;
    QString f = Where::normalise(folder);
    while (true) {
        out << f;
        // A relative folder gives only itself: dirname() would settle on "." and the loop would
        // never reach "/".
        if (f == u"/" || !f.startsWith(u'/')) break;
        f = Where::dirname(f);
    }
    return out;
}

// A literal path as a pattern that matches only itself.
QString whAsPattern(const QString &path) {
    // /w/a[1] becomes /w/a\[1\], so a bracket in a real folder name is not read as a character
    // set.
    QString out;
    for (const QChar c : path) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

bool whMatchesEverything(const QString &segment) {
    if (segment.isEmpty()) return false;
    for (const QChar c : segment)
        if (c != u'*') return false;
    return true;
}

} // namespace

// The home key is read from the member _probe, because the parameter has been moved from by then;
// this relies on _probe being declared before _homeKey. A blank cwd falls back to the workspace.
Where::Where(const QString &workspace, const QString &cwd, PathProbe probe)
    : _probe(std::move(probe)), _workspace(workspace), _workspaceKey(key(workspace)), _homeKey(key(_probe.home)),
      _cwd(cwd.trimmed().isEmpty() ? workspace : cwd.trimmed()) {
    if (_probe.home.isEmpty()) return;
    const QString home = normalise(_probe.home);
    for (platform::os::ConsentPlace place :
         platform::os::ConsentPlaces::under(home, QuarnholdPlaces::consentControls(home))) {
        place.path = key(place.path);
        _controls << place;
    }
}

// A quoted "C:\Users\Ann\" becomes c:/users/ann. Dots are not folded here, and two paths that
// differ only in letter case get the same key.
QString Where::key(const QString &path) {
    QString k = withoutOuterQuotes(path.trimmed());
    k.replace(u'\\', u'/');
    k = k.toLower();
    while (k.size() > 1 && k.endsWith(u'/')) k.chop(1);
    return k;
}

// The added slash keeps /home/ann2 from counting as inside /home/ann. An empty root contains
// nothing; without that test every path starting with a slash would be inside it.
bool Where::within(const QString &k, const QString &rootKey) {
    if (rootKey.isEmpty()) return false;
    return k == rootKey || k.startsWith(rootKey + u'/');
}

QString Where::join(const QString &folder, const QString &path) {
    if (path.startsWith(u'/')) return path;
    if (folder.isEmpty()) return path;
    if (folder.endsWith(u'/')) return folder + path;
    return folder + u'/' + path;
}

QString Where::dirname(const QString &path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) return u"."_s;
    if (slash == 0) return u"/"_s;
    QString parent = p.left(slash);
    while (parent.size() > 1 && parent.endsWith(u'/')) parent.chop(1);
    return parent;
}

QString Where::normalise(const QString &path) {
    const bool absolute = path.startsWith(u'/');
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        if (part == u"..") {
            // ".." removes the part before it. At the start of a relative path there is nothing to
            // remove and it is kept, so "a/../../b" gives "../b"; at the root it is dropped, so
            // "/../b" gives "/b".
            if (!parts.isEmpty() && parts.last() != u"..") parts.removeLast();
            else if (!absolute) parts << part;
            continue;
        }
        parts << part;
    }
    const QString joined = parts.join(u'/');
    if (absolute) return u'/' + joined;
    return joined.isEmpty() ? u"."_s : joined;
}

bool Where::ours(const QString &path) const {
    // A control is never the agent's own, wherever it lies (a git hook in the workspace).
    if (isControl(path)) return false;
    return within(key(path), _workspaceKey);
}

bool Where::isControl(const QString &path) const { return controlAt(path).has_value(); }

std::optional<platform::os::ConsentPlace> Where::controlAt(const QString &path) const {
    // A blank path is turned away here, since normalise() would make it "." and look that up.
    if (_homeKey.isEmpty() || path.trimmed().isEmpty()) return std::nullopt;
    return platform::os::ConsentPlaces::placeOf(key(normalise(path)), _controls, _homeKey);
}

std::optional<QString> Where::firstControl(const QStringList &paths) const {
    for (const QString &p : paths)
        if (isControl(p)) return p;
    return std::nullopt;
}

std::optional<QString> Where::endpointSettingAt(const QString &path, bool removes) const {
    const QString k = key(normalise(resolve(path)));
    for (const QString &setting : _probe.endpointSettings) {
        const QString s = key(setting);
        if (k == s) return setting;
        // Removing a folder takes the settings below it along: with a setting at
        // /home/ann/.app/conf.json, removing /home/ann/.app reports it, while a change without
        // removes does not. Home itself and the folders above it are left out.
        if (removes && within(s, k) && within(k, _homeKey) && k != _homeKey) return setting;
    }
    return std::nullopt;
}

std::optional<QString> Where::endpointSettingNamed(const QString &word, bool removes) const {
    if (word.isEmpty()) return std::nullopt;
    if (const auto setting = endpointSettingAt(expand(word), removes)) return setting;
    const bool unknownFolder = word.contains(u'$') || word.contains(u'*') || word.contains(u'?') || word.contains(u'[')
                               || word.contains(u'`');
    if (!unknownFolder) return std::nullopt;
    const QString name = key(word).section(u'/', -1);
    for (const QString &setting : _probe.endpointSettings)
        if (const QString own = key(setting).section(u'/', -1);
            own == name || (name.endsWith(u".json"_s) && whMatches(name, own)))
            return setting;
    return std::nullopt;
}

// With /w/src as the working folder, "../a" gives /w/a. An absolute path comes back as it is, dots
// included.
QString Where::resolve(const QString &path) const {
    if (path.startsWith(u'/')) return path;
    return normalise(join(_cwd, path));
}

QString Where::expand(const QString &command) const {
    const QString &home = _probe.home;
    if (home.isEmpty()) return command;
    const auto literal = [&home](const EcmaRegex::Match &) { return home; };
    QString out = command;
    for (ShellRx id : {ShellRx::homeEnvRef, ShellRx::homePercentRef, ShellRx::homeVarRef})
        out = ShellPatterns::get(id).replace(out, literal);
    // Group 1 is put back in front of home because the replacement covers the whole match.
    return ShellPatterns::get(ShellRx::homeTilde).replace(out, [&home](const EcmaRegex::Match &m) { return m.captured(1) + home; });
}

std::optional<QString> Where::wholeFolder(const QStringList &absolutePaths, const QString &command) const {
    // Leads from a key back to the folder's own spelling, which is what the caller gets. The
    // workspace goes in last and so replaces a personal folder with the same key.
    QHash<QString, QString> folders;
    for (const QString &f : _probe.personalFolders) folders.insert(key(f), f);
    if (!_workspaceKey.isEmpty()) folders.insert(_workspaceKey, _workspace);
    const EcmaRegex &allIn = ShellPatterns::get(ShellRx::allInFolder);
    const EcmaRegex &drive = ShellPatterns::get(ShellRx::driveKey);
    for (const QString &path : absolutePaths) {
        const QString k = allIn.replace(key(path), QString());
        if (folders.contains(k)) return folders.value(k);
        if (drive.hasMatch(k)) return k.toUpper() + u'\\';
    }
    const QString cwdKey = key(_cwd);
    const bool cwdIsDrive = drive.hasMatch(cwdKey);
    // No path named a whole folder, but a command that deletes everything where it stands still
    // empties the working folder. That counts only when this folder is itself a personal one, the
    // workspace or a drive.
    if (!folders.contains(cwdKey) && !cwdIsDrive) return std::nullopt;
    if (!ShellPatterns::get(ShellRx::deleteEverything).hasMatch(command)) return std::nullopt;
    return folders.contains(cwdKey) ? folders.value(cwdKey) : _cwd;
}

std::optional<QString> Where::wipedFolder(const QList<ShellWord> &places) const {
    QStringList folders = _probe.personalFolders;
    if (!_workspace.isEmpty()) folders << _workspace;
    for (const ShellWord &word : places) {
        // An empty pattern joined to the working folder would normalise to that folder and be
        // judged as if it had been named.
        if (word.pattern.isEmpty()) continue;
        // The pattern as an absolute path; the folder it is judged from is taken literally.
        const QString pattern = normalise(word.pattern.startsWith(u'/') ? word.pattern
                                                                         : join(whAsPattern(_cwd), word.pattern));
        const QString parent = dirname(pattern);
        const QString last = pattern.mid(pattern.lastIndexOf(u'/') + 1);
        for (const QString &folder : folders) {
            const QString f = normalise(folder);
            // Deleting a parent removes the folder too: the pattern /home/ann hits
            // /home/ann/Documents through its parent.
            for (const QString &above : whSelfAndAbove(f))
                if (whMatches(pattern, above)) return folder;
            if (whMatchesEverything(last) && whMatches(parent, f)) return folder;
        }
    }
    return std::nullopt;
}

QString Where::placeOf(const ShellWord &word) const {
    const QString pattern =
        normalise(word.pattern.startsWith(u'/') ? word.pattern : join(whAsPattern(_cwd), word.pattern));
    QStringList literal;
    for (const QString &segment : pattern.split(u'/', Qt::SkipEmptyParts)) {
        if (whGlobs(segment)) break;
        literal << whUnescaped(segment);
    }
    return u'/' + literal.join(u'/');
}

QStringList Where::relativeTargets(const QString &command) const {
    const auto m = ShellPatterns::get(ShellRx::deleteOrMoveOperands).match(command);
    if (!m.hasMatch()) return {};
    QStringList out;
    for (const QString &raw : ShellPatterns::get(ShellRx::operandSeparators).split(m.captured(1))) {
        const QString piece = withoutOuterQuotes(raw);
        if (piece.isEmpty() || piece.startsWith(u'-') || ShellPatterns::get(ShellRx::promptSwitch).hasMatch(piece))
            continue;
        // One operand that cannot be known empties the whole answer, so a caller does not take a
        // partial list for the complete one.
        if (piece.contains(u'*') || piece.contains(u'?') || piece.contains(u'$')) return {};
        out << resolve(piece);
    }
    return out;
}

QStringList Where::redirectTargets(const QString &command) const {
    QStringList out;
    for (const auto &m : ShellPatterns::get(ShellRx::redirect).globalMatch(command)) {
        const QString target = m.captured(2);
        // Where a variable points is not known from the text, so such a target is left out.
        if (target.startsWith(u'$')) continue;
        out << resolve(target);
    }
    return out;
}

QStringList Where::relativeWriteTargets(const QString &command) const {
    QStringList out;
    for (const auto &m : ShellPatterns::get(ShellRx::writeVerb).globalMatch(command)) {
        const QString verb = m.captured(1).toLower();
        const QString rest = m.captured(2);
        if ((verb == u"new-item" || verb == u"ni") && ShellPatterns::get(ShellRx::makesDirectory).hasMatch(rest))
            continue;
        const bool copies = kCopyVerbs.contains(verb);
        struct Token {
            QString text;
            bool bare;
        };
        QList<Token> tokens;
        for (const auto &t : ShellPatterns::get(ShellRx::writeToken).globalMatch(rest)) {
            // Only the third group yields a bare token, and only a bare token can be an option
            // below; the others stay operands even when they start with a dash.
            if (t.hasCaptured(1)) tokens << Token{t.captured(1), false};
            else if (t.hasCaptured(2)) tokens << Token{t.captured(2), false};
            else tokens << Token{t.captured(3), true};
        }
        std::optional<QString> destination;
        QStringList positional;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const Token &t = tokens[i];
            if (!(t.bare && t.text.size() >= 2 && t.text.startsWith(u'-'))) {
                positional << t.text;
                continue;
            }
            const QString option = t.text.toLower();
            // An option with a colon carries its own value, as in "-confirm:$false", so the next
            // token is left alone.
            if (kStandAloneOptions.contains(option) || option.contains(u':')) continue;
            if (i + 1 >= tokens.size()) continue;
            // Any other option uses up the next token: in "-encoding utf8 out.txt" utf8 is its
            // value and out.txt stays an operand.
            const QString value = tokens[++i].text;
            // For a copy, -path is the source, so only -destination names what is written.
            const bool names = copies ? option == u"-destination"
                                      : (option == u"-path" || option == u"-filepath" || option == u"-literalpath");
            if (names) destination = value;
        }
        if (!destination) {
            if (positional.isEmpty()) continue;
            // Copies write to their last operand, other verbs to their first: "cp a.txt out" gives
            // out, "ni a.txt b" gives a.txt.
            destination = copies ? positional.last() : positional.first();
        }
        const QString &d = *destination;
        // A destination that cannot be known stands for the working folder, even when it starts
        // with "/". A known absolute one is not reported, as the list covers relative targets.
        if (d.contains(u'$') || d.contains(u'*') || d.contains(u'?')) out << _cwd;
        else if (!d.startsWith(u'/')) out << normalise(join(_cwd, d));
    }
    return out;
}

bool Where::isDownloaded(const QString &programPath) const {
    const QString k = key(expand(programPath));
    const QString downloadsKey = key(_probe.downloads);
    if (!downloadsKey.isEmpty() && within(k, downloadsKey)) return true;
    return ShellPatterns::get(ShellRx::tempSegment).hasMatch(k);
}

} // namespace qh
