#include "services/device/files/local_files_tool.h"
#include "services/device/files/local_files_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/quarnhold_paths.h"
#include "core/quarnhold_places.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/files/local_files_rules.h"
#include "services/device/files/path_probe.h"

namespace qh {

using namespace Qt::StringLiterals;

LocalFilesError::LocalFilesError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), _kind(kind) {}

QString LocalFilesError::toolText() const {
    switch (_kind) {
    case Kind::invalidArgument: return u"Invalid argument(s): "_s + message();
    // The model and the person read this: the refusal's own words, without a developer prefix.
    case Kind::refusal: return message();
    case Kind::fileSystem: break;
    }
    return message();
}

namespace {

// Beside the platform's table (CredentialPlaces): a path is a credential store when its
// lower-cased form holds any of these. The backslash forms only match paths written with
// backslashes.
const char16_t *const kLfCredentialMarkers[] = {
    uR"(\.ssh)", uR"(\.aws)", uR"(\.gnupg)", uR"(\.password-store)", uR"(\.docker\config)", uR"(\.kube)",
    uR"(\.netrc)", uR"(\.git-credentials)", uR"(\appdata\local\microsoft\credentials)",
    uR"(\appdata\roaming\microsoft\crypto)", uR"(\appdata\roaming\microsoft\protect)", uR"(\microsoft\vault)",
    u"/.ssh", u"/.aws", u"/.gnupg", u"/.password-store", u"/.netrc", u"/library/keychains", u"/etc/shadow",
    u"/etc/sudoers",
};

// Only at the top of the file system: the person's own ~/Library is not one.
const char16_t *const kLfSystemFolders[] = {
    u"/etc/", u"/usr/", u"/bin/", u"/sbin/", u"/system/", u"/library/", u"/applications/", u"/private/etc/",
    u"/private/var/db/",
};

// Places whose files run on their own later that the consent table does not hold, beside the
// shell's rows (which name shell profiles, git hooks and crontabs by their text).
struct LfRunsLaterFolder {
    const char16_t *folder;
    const char16_t *reason;
};
const LfRunsLaterFolder kLfRunsLaterOnMachine[] = {
    {u"/var/spool/cron", u"it changes a crontab, which runs on its own later"},
    {u"/etc/cron.d", u"it changes a crontab, which runs on its own later"},
};

QString lfHome() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString profile = env.value(u"USERPROFILE"_s);
    return profile.isEmpty() ? env.value(u"HOME"_s) : profile;
}

QString lfAbsolute(const QString &path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(LocalFilesTool::_expandHome(path)));
}

// Another account's home folder, as "~name" reads it.
QString lfHomeOf(const QString &name) {
    static const QRegularExpression plain(u"^[A-Za-z0-9_][A-Za-z0-9_.-]*$"_s);
    if (!plain.match(name).hasMatch()) return {};
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name.toLocal8Bit().constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// Letter case: the refusing tests ignore it; the agent's own places go through lfOwnPlace.
bool lfWithin(const QString &path, const QString &folder, Qt::CaseSensitivity cs) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (p.compare(f, cs) == 0) return true;
    const QString prefix = f.endsWith(u'/') ? f : f + u'/';
    return p.startsWith(prefix, cs);
}

bool lfHoldsCredentials(const QString &lower) {
    for (const char16_t *m : kLfCredentialMarkers)
        if (lower.contains(QStringView(m))) return true;
    return false;
}

// One form of a path against the markers, the app's own secrets and the places by kind.
bool lfRefusedForm(const QString &form, const QList<platform::os::CredentialPlace> &places) {
    return lfHoldsCredentials(form.toLower()) || LocalFilesTool::_appSecret(form)
           || platform::os::CredentialPlaces::match(form, places).has_value();
}

bool lfInSystemFolder(const QString &lower) {
    for (const char16_t *f : kLfSystemFolders) {
        const QStringView folder(f);
        if (lower.startsWith(folder) || lower == folder.chopped(1)) return true;
    }
    return false;
}

// A root that is itself a link (a home folder moved to another disk) counts by both forms.
bool lfInWritableRoot(const QString &lower) {
    for (const QString &root : LocalFilesTool::_writableRoots())
        for (QString form : {root, LocalFilesTool::_resolved(root)}) {
            form = form.toLower();
            if (form.endsWith(u'/')) form.chop(1);
            if (lower == form || lower.startsWith(form + u'/')) return true;
        }
    return false;
}

// The folder and, when it is a link, where it leads.
bool lfWithinPlace(const QString &path, const QString &folder, Qt::CaseSensitivity cs) {
    return lfWithin(path, folder, cs) || lfWithin(path, LocalFilesTool::_resolved(folder), cs);
}

// Inside the folder without regard to letter case, as on a disk that ignores it. On a disk
// that keeps case, ~/QUARNHOLD may be a folder of the person's own beside ~/Quarnhold: a
// spelling that names another existing folder is not the agent's.
bool lfOwnFolder(const QString &path, const QString &folder) {
    if (!lfWithin(path, folder, Qt::CaseInsensitive)) return false;
    if (lfWithin(path, folder, Qt::CaseSensitive)) return true;
    const QString f = QDir::cleanPath(folder);
    const QFileInfo spelled(QDir::cleanPath(path).left(f.size()));
    if (!spelled.exists() && !spelled.isSymLink()) return true;
    const QFileInfo real(f);
    return real.exists() && spelled.canonicalFilePath() == real.canonicalFilePath();
}

bool lfOwnPlace(const QString &path, const QString &folder) {
    return lfOwnFolder(path, folder) || lfOwnFolder(path, LocalFilesTool::_resolved(folder));
}

struct LfWritableRoots {
    QStringList roots;
    bool computed = false;
};

QString lfFolderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QString();
    return slash == 0 ? u"/"_s : path.left(slash);
}

// The argument as text (any JSON value), trimmed, absolute and normalized; empty when blank.
QString lfFactsPath(const Json &args, std::string_view key) {
    const QString text = json::text(args, key).trimmed();
    return text.isEmpty() ? QString() : lfAbsolute(text);
}

QStringList lfForms(const QString &path) {
    if (path.isEmpty()) return {};
    const QString real = LocalFilesTool::_resolved(path);
    return real == path ? QStringList{path} : QStringList{path, real};
}

// The consent control a change at the path would touch (ConsentPlaces: another assistant's MCP
// file or skills, ~/.quarnhold, the settings, shell profiles, autostart, units, git hooks).
std::optional<platform::os::ConsentPlace> lfConsentPlace(const QString &path, const QString &home) {
    if (home.isEmpty() || path.isEmpty()) return std::nullopt;
    const QString root = QDir::cleanPath(home);
    const QList<platform::os::ConsentPlace> places =
        platform::os::ConsentPlaces::under(root, QuarnholdPlaces::consentControls(root));
    // Letter case ignored, as on a disk that ignores it: ~/.BASHRC is the profile there.
    QList<platform::os::ConsentPlace> lower = places;
    for (platform::os::ConsentPlace &p : lower) p.path = p.path.toLower();
    for (const QString &form : lfForms(path)) {
        if (auto place = platform::os::ConsentPlaces::placeOf(form, places, root)) return place;
        if (auto place = platform::os::ConsentPlaces::placeOf(form.toLower(), lower, root.toLower())) return place;
    }
    return std::nullopt;
}

// The endpoint setting a change at the path would replace: the file, or a folder below home
// that holds it.
std::optional<QString> lfEndpointSetting(const QString &path, const PathProbe &probe) {
    for (const QString &form : lfForms(path))
        for (const QString &setting : probe.endpointSettings)
            if (lfWithin(setting, form, Qt::CaseInsensitive)
                && (QDir::cleanPath(form).compare(QDir::cleanPath(setting), Qt::CaseInsensitive) == 0
                    || (lfWithin(form, probe.home, Qt::CaseInsensitive)
                        && QDir::cleanPath(form).compare(QDir::cleanPath(probe.home), Qt::CaseInsensitive) != 0)))
                return setting;
    return std::nullopt;
}

// Why a file at the path would run on its own later, or none.
std::optional<QString> lfRunsLater(const QString &path) {
    const std::shared_ptr<LocalFilesRules> rules = LocalFilesRules::bound();
    for (const QString &form : lfForms(path)) {
        for (const LfRunsLaterFolder &row : kLfRunsLaterOnMachine)
            if (lfWithin(form, QStringView(row.folder).toString(), Qt::CaseInsensitive)) return QStringView(row.reason).toString();
        if (rules && rules->runsLater)
            if (std::optional<QString> why = rules->runsLater(form)) return why;
    }
    return std::nullopt;
}

std::optional<QString> lfSecretNamedIn(const QString &path) {
    const std::shared_ptr<LocalFilesRules> rules = LocalFilesRules::bound();
    if (!rules || !rules->secretNamedIn) return std::nullopt;
    for (const QString &form : lfForms(path))
        if (std::optional<QString> secret = rules->secretNamedIn(form)) return secret;
    return std::nullopt;
}

ApprovalFacts lfFacts(ApprovalClass c, const QString &what, const QString &target, const QString &reason = {},
                      std::optional<QString> rememberNote = std::nullopt, QStringList created = {},
                      QStringList deleted = {}) {
    ApprovalFacts f = ApprovalFacts::of(c, what, target, reason);
    f.rememberNote = std::move(rememberNote);
    f.createdPaths = std::move(created);
    f.deletedPaths = std::move(deleted);
    return f;
}

} // namespace

QString LocalFilesTool::workspace() {
    const QString home = lfHome();
    return home.isEmpty() ? u"Quarnhold"_s : QDir::cleanPath(home + u"/Quarnhold"_s);
}

bool LocalFilesTool::_inside(const QString &path, const QString &folder) {
    return lfWithin(lfAbsolute(path), lfAbsolute(folder), Qt::CaseInsensitive);
}

QStringList LocalFilesTool::_writableRoots() {
    LfWritableRoots &state = platform::processInstance<LfWritableRoots>();
    if (state.computed) return state.roots;
    QStringList roots;
    const auto add = [&roots](const QString &root) {
        if (!root.isEmpty() && !roots.contains(root)) roots << root;
    };
    add(lfHome());
    const QString temp = QDir::tempPath();
    add(temp);
    if (temp.startsWith(u"/var/"_s)) add(u"/private"_s + temp);
    for (const QString &t : {u"/tmp"_s, u"/private/tmp"_s})
        if (QFileInfo(t).isDir()) add(t);
    state.roots = roots;
    state.computed = true;
    return roots;
}

QString LocalFilesTool::_roots() { return _writableRoots().join(u", "_s); }

QString LocalFilesTool::_resolved(const QString &absolute) {
    if (absolute.isEmpty()) return absolute;
    QString head = QDir::cleanPath(absolute);
    QStringList tail;
    for (int hops = 0; hops < 64; ++hops) {
        const QFileInfo info(head);
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            if (!real.isEmpty()) head = real;
            break;
        }
        if (info.isSymLink()) {
            // A link to nothing yet: writing through it would create its target.
            head = QDir::cleanPath(info.symLinkTarget());
            continue;
        }
        const QString parent = info.path();
        if (parent == head || parent.isEmpty()) break;
        tail.prepend(info.fileName());
        head = parent;
    }
    return tail.isEmpty() ? head : QDir::cleanPath(head + u'/' + tail.join(u'/'));
}

QString LocalFilesTool::_check(const QString &path, bool write) {
    using Kind = LocalFilesError::Kind;
    if (path.trimmed().isEmpty()) throw LocalFilesError(Kind::invalidArgument, u"path is required"_s);
    const QString p = lfAbsolute(path);
    // Links are followed too: a link inside home may lead into ~/.ssh or /etc.
    const QStringList forms = lfForms(p);
    const QList<platform::os::CredentialPlace> places = _refusedPlaces();
    for (const QString &form : forms)
        if (lfRefusedForm(form, places))
            throw LocalFilesError(Kind::refusal, u"That location holds credentials, so Quarnhold will not open it: "_s + path);
    if (!write) return p;
    // A link's target counts as a system file only when it leads out of the person's folders.
    for (const QString &form : forms)
        if (lfInSystemFolder(form.toLower()) && (form == p || !lfInWritableRoot(form.toLower())))
            throw LocalFilesError(Kind::refusal,
                                  u"Quarnhold can read that, but will not modify system or program files: "_s + path);
    bool inRoots = true;
    for (const QString &form : forms) inRoots = inRoots && lfInWritableRoot(form.toLower());
    if (!inRoots)
        throw LocalFilesError(Kind::refusal, u"Quarnhold can read that, but only writes inside your own folders ("_s
                                                 + _roots() + u"): "_s + path);
    if (QFileInfo(p).path() == p) throw LocalFilesError(Kind::refusal, u"Refusing to modify a drive root: "_s + path);
    return p;
}

bool LocalFilesTool::_appSecret(const QString &absolute) {
    const QFileInfo info(QDir::cleanPath(absolute));
    const QString name = info.fileName().toLower();
    const QString folder = QFileInfo(info.path()).fileName().toLower();
    // SQLite keeps its journal and write-ahead log beside the database, under the same name.
    return name.startsWith(u"auth-signing.key"_s) || name.startsWith(u"sign_in.sqlite"_s)
           || (folder == u"cloud" && name.startsWith(u"auth.sqlite"_s))
           || (folder == u"keychain" && name == u"secrets.json");
}

QString LocalFilesTool::_expandHome(const QString &path) {
    if (path.startsWith(u'~')) {
        const qsizetype slash = path.indexOf(u'/');
        const QString name = path.mid(1, slash < 0 ? -1 : slash - 1);
        const QString home = name.isEmpty() ? lfHome() : lfHomeOf(name);
        if (home.isEmpty()) return path;
        return slash < 0 ? home : home + path.mid(slash);
    }
    for (const QString &word : {u"$HOME"_s, u"${HOME}"_s})
        if (path == word || path.startsWith(word + u'/')) {
            const QString home = lfHome();
            return home.isEmpty() ? path : home + path.mid(word.size());
        }
    return path;
}

QList<platform::os::CredentialPlace> LocalFilesTool::_refusedPlaces() {
    QList<platform::os::CredentialPlace> places = QuarnholdPlaces::credentialPlaces(lfHome());
    // A place that is a link (a ~/.aws kept with the person's dotfiles) is refused where it leads too.
    const qsizetype written = places.size();
    for (qsizetype i = 0; i < written; ++i) {
        struct stat st {};
        if (::lstat(QFile::encodeName(places.at(i).path).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        const QString real = QFileInfo(places.at(i).path).canonicalFilePath();
        // Never a link that leads to the home folder or above it, which would refuse everything.
        if (!real.isEmpty() && !lfWithin(lfHome(), real, Qt::CaseSensitive))
            places.append({real, places.at(i).folder, places.at(i).kind});
    }
    return places;
}

bool LocalFilesTool::_refused(const QString &absolute) { return _refused(absolute, _refusedPlaces()); }

bool LocalFilesTool::_refused(const QString &absolute, const QList<platform::os::CredentialPlace> &places) {
    for (const QString &form : lfForms(QDir::cleanPath(absolute)))
        if (lfRefusedForm(form, places)) return true;
    return false;
}

bool LocalFilesTool::_binned(const QString &path) {
    const QString p = lfAbsolute(path);
    // Exact case here: a look-alike folder's file goes to the Trash, where it can be restored.
    const bool ours = lfWithin(p, workspace(), Qt::CaseSensitive) && lfWithinPlace(_resolved(p), workspace(), Qt::CaseSensitive);
    return !ours && !ApprovalPolicy::madeHere(p);
}

ApprovalFacts LocalFilesTool::facts(const QString &action, const Json &args, const PathProbe &probe) {
    const QString P = lfFactsPath(args, "path");
    const QString T = lfFactsPath(args, "to");
    const QString D = P + u" → "_s + T;
    const QString hidden = probe.home.isEmpty() ? QString() : QDir::cleanPath(probe.home + u"/.quarnhold"_s);
    const QList<platform::os::CredentialPlace> refused = _refusedPlaces();
    const QString ws = workspace();
    // The agent's own places, where the link's target must be its own too.
    const auto ours = [&](const QString &x) {
        if (x.isEmpty()) return false;
        for (const QString &form : lfForms(x))
            if (!lfOwnPlace(form, ws) && !lfOwnPlace(form, hidden)) return false;
        return true;
    };
    const auto there = [&](const QString &x) {
        if (x.isEmpty()) return false;
        if (probe.exists) return probe.exists(x);
        const QFileInfo info(x);
        return info.exists() || info.isSymLink();
    };
    const auto made = [&](const QString &x) {
        if (x.isEmpty()) return false;
        return probe.madeHere ? probe.madeHere(x) : ApprovalPolicy::madeHere(x);
    };
    const auto isDir = [](const QString &x) { return !x.isEmpty() && QFileInfo(x).isDir(); };
    using C = ApprovalClass;

    // Consent files and files that run later always go to the person, and are never recorded
    // as made here, so a later change asks again.
    // Asked in every mode: the person's endpoint settings and ~/.quarnhold's consent files.
    const auto consent = [&](const QString &x, const QString &target) -> std::optional<ApprovalFacts> {
        std::optional<ApprovalFacts> f;
        if (const std::optional<QString> setting = lfEndpointSetting(x, probe))
            f = lfFacts(C::system, u"Change which model Quarnhold talks to"_s, target,
                        u"it changes "_s + *setting
                            + u", your setting for which model and search services get your conversations"_s);
        else if (const std::optional<platform::os::ConsentPlace> place = lfConsentPlace(x, probe.home))
            f = lfFacts(C::system, platform::os::ConsentPlaces::what(place->kind), target,
                        platform::os::ConsentPlaces::reason(*place));
        if (f) f->alwaysAsk = true;
        return f;
    };
    const auto runsLater = [&](const QString &x, const QString &target) -> std::optional<ApprovalFacts> {
        const std::optional<QString> why = lfRunsLater(x);
        if (!why) return std::nullopt;
        ApprovalFacts f = lfFacts(C::system, u"Change a file that runs on its own later"_s, target, *why);
        f.alwaysAsk = true;
        return f;
    };

    // The app's own secrets: with the signing key anyone could mint sign-ins for any account.
    for (const QString &x : {P, T})
        for (const QString &form : lfForms(x))
            if (_appSecret(form))
                return lfFacts(C::forbidden, u"Quarnhold will not do that"_s, T.isEmpty() ? P : D,
                           u"it touches Quarnhold's own sign-in secrets, which no tool may read or change"_s);
    // Credentials (keys, tokens, MCP files' env and headers, shell histories): no tool writes
    // or removes them, in any mode, so there is nothing to ask (a read is refused when it runs).
    // The endpoint settings in the app's data folder are the person's to allow each time.
    const bool looks = action == u"read" || action == u"list" || action == u"search" || action == u"info" ||
                       action == u"open";
    for (const QString &x : {P, T})
        if (!looks && !x.isEmpty() && _refused(x, refused) && !lfEndpointSetting(x, probe))
            return lfFacts(C::forbidden, u"Quarnhold will not do that"_s, T.isEmpty() ? P : D,
                           u"it touches "_s + x + u", which holds credentials that no tool may read or change"_s);
    if (action == u"read") {
        if (const std::optional<QString> secret = lfSecretNamedIn(P))
            return lfFacts(C::secretRead, u"Read a file that usually holds a password or key"_s, P,
                           u"it reads "_s + *secret + u", which usually holds a password or key"_s);
        return lfFacts(C::read, u"Read a file"_s, P);
    }
    if (action == u"list" || action == u"search" || action == u"info" || action == u"open")
        return lfFacts(C::read, u"Look at files"_s, P);
    if (action == u"mkdir") {
        if (auto f = consent(P, P)) return *f;
        // A folder that was already there is not the agent's: noting it as made here would let
        // every later write inside it overwrite the person's files without a card.
        const bool fresh = !there(P);
        // A new folder among the person's own changes their computer, which "Ask me first" asks about.
        if (fresh && !ours(P) && !made(P))
            return lfFacts(C::editOutside, u"Make a folder"_s, P, u"it makes a new folder outside your Quarnhold folder"_s,
                           lfFolderOf(P), {P});
        return lfFacts(C::createNew, u"Make a folder"_s, P, {}, std::nullopt, fresh ? QStringList{P} : QStringList());
    }
    if (action == u"copy") {
        if (auto f = consent(T, D)) return *f;
        if (auto f = runsLater(T, D)) return *f;
        if (!there(T) || made(T)) return lfFacts(C::createNew, u"Copy a file"_s, D, {}, std::nullopt, {T});
        if (ours(T)) return lfFacts(C::changeInside, u"Replace a file in your Quarnhold folder"_s, D);
        return lfFacts(C::editOutside, u"Replace a file"_s, D, u"it replaces "_s + T + u", which is already there"_s,
                       lfFolderOf(T));
    }
    if (action == u"move") {
        if (auto f = consent(P, D)) return *f;
        if (auto f = consent(T, D)) return *f;
        if (auto f = runsLater(T, D)) return *f;
        if (ours(P) || made(P)) {
            if (!there(T) || made(T))
                return lfFacts(ours(T) ? C::changeInside : C::createNew, u"Move a file"_s, D, {}, std::nullopt, {T});
            if (ours(T)) return lfFacts(C::changeInside, u"Move a file in your Quarnhold folder"_s, D);
            return lfFacts(C::editOutside, u"Replace a file"_s, D, u"it replaces "_s + T + u", which is already there"_s,
                           lfFolderOf(T));
        }
        QStringList created;
        if (!(there(T) && !made(T))) created << T;
        return lfFacts(C::removeOutside, u"Move a file"_s, D,
                       u"it is outside your Quarnhold folder, and moving it takes it from where it is"_s, lfFolderOf(P),
                       created);
    }
    if (action == u"delete") {
        if (auto f = consent(P, P)) {
            f->deletedPaths = {P};
            return *f;
        }
        const QString lower = P.toLower();
        bool personal = false;
        for (const QString &folder : probe.personalFolders)
            if (!folder.isEmpty() && lfAbsolute(folder).toLower() == lower) personal = true;
        static const QRegularExpression driveRoot(u"^[a-z]:[\\\\/]?$"_s);
        if (personal || driveRoot.match(lower).hasMatch() || P == u"/")
            return lfFacts(C::wipe, u"Delete everything in "_s + P, P,
                           u"it removes a whole personal folder or drive; it goes to the Trash, so it can be undone"_s,
                           std::nullopt, {}, {P});
        if (ours(P))
            return lfFacts(C::changeInside,
                           isDir(P) ? u"Delete a folder in your Quarnhold folder"_s
                                    : u"Delete a file in your Quarnhold folder"_s,
                           P);
        if (made(P)) return lfFacts(C::createNew, u"Remove a file made in this conversation"_s, P);
        if (probe.addsUpToWipe && probe.addsUpToWipe({P})) {
            const QString folder = lfFolderOf(P);
            QString what = u"Delete most of "_s + folder;
            if (probe.wipeTally)
                if (const std::optional<WipeWatch::Tally> tally = probe.wipeTally({P}))
                    what = u"Delete %1 of the %2 things in "_s.arg(tally->removing).arg(tally->total) + folder;
            return lfFacts(C::wipe, what, P,
                           u"with the other deletes of this step and what this run has already deleted, it removes at "
                           u"least half of that folder; it goes to the Trash, so it can be undone"_s,
                           std::nullopt, {}, {P});
        }
        return lfFacts(C::removeOutside, isDir(P) ? u"Delete a folder"_s : u"Delete a file"_s, P,
                       u"it is outside your Quarnhold folder; it goes to the Trash, so it can be undone"_s, lfFolderOf(P),
                       {}, {P});
    }
    if (action == u"write" || action == u"edit") {
        // The card shows the change it asks about.
        const auto showing = [&](ApprovalFacts f) {
            f.change = LocalFilesText::changeShown(action, args);
            return f;
        };
        if (auto f = consent(P, P)) return showing(*f);
        if (auto f = runsLater(P, P)) return showing(*f);
        if (there(P) && !made(P) && !ours(P))
            return showing(lfFacts(C::editOutside, u"Change a file"_s, P,
                                   u"it is outside your Quarnhold folder and is already there"_s, lfFolderOf(P)));
        if (there(P) && !made(P)) return showing(lfFacts(C::changeInside, u"Change a file in your Quarnhold folder"_s, P));
        return showing(lfFacts(C::createNew, u"Create a file"_s, P, {}, std::nullopt, {P}));
    }
    return lfFacts(C::ordinary, u"Use the file tool"_s, P);
}

} // namespace qh
