/*
 * Builds the question, reason, detail line and two button labels that a person reads when
 * something is to be done on the device. of() strips the description with bare(); its opening
 * word, or a target that looks like Python, picks the button words from RequestContract. The
 * question comes from a chain of steps, from an install question that names the packages down to a
 * general fallback, and each later step acts only while the question is still empty. The reason
 * line is worked out separately, from who asked and the reason given.
 */
#include "services/requests/approval_words.h"
#include <QStringList>
#include "services/requests/request_contract.h"
#include "platform/json.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Group 1 holds the tool and group 2 everything after the install verb; of() reads both by number,
// so a new capturing group must not shift them. "python -m pip install requests" gives "pip" and
// "requests". In "uv pip install ruff" the inner "pip" is skipped, so the tool is "uv".
const EcmaRegex &installPattern() {
    static const EcmaRegex re(
        QStringLiteral("^\\s*(?:python\\s+-m\\s+)?(pip3?|npm|pnpm|yarn|winget|choco|scoop|brew|apt|apt-get|cargo|gem|uv)"
                       "\\s+(?:pip\\s+)?(?:install|add|i)\\s+(.+)$"),
        EcmaRegex::IgnoreCase);
    return re;
}

// Multiline lets ^ match at the start of any line, so an import below a leading comment still
// counts.
const EcmaRegex &pythonPattern() {
    static const EcmaRegex re(QStringLiteral("^\\s*(import |from \\w[\\w.]* import |def |print\\(|class )"),
                              EcmaRegex::Multiline);
    return re;
}

// The space after the word matters: "Delete a file" matches, "Delete all files" does not and gets
// the words for many.
const EcmaRegex &deleteOnePattern() {
    static const EcmaRegex re(QStringLiteral("^Delete (a|one) "));
    return re;
}

// Falls back to the "device_other" words for an unknown key, and to two empty labels when the
// contract has neither.
RequestContract::CardWords deviceWords(const QString &key) {
    if (auto w = RequestContract::cardWords(key)) return *w;
    if (auto w = RequestContract::cardWords(QStringLiteral("device_other"))) return *w;
    return {};
}

QString verbOf(const QString &word) {
    static const std::pair<const char *, const char *> verbs[] = {
        {"Write", "Writes"}, {"Create", "Creates"}, {"Change", "Changes"}, {"Delete", "Deletes"},
        {"Move", "Moves"},   {"Make", "Makes"},     {"Install", "Installs"},
    };
    for (const auto &[from, to] : verbs)
        if (word == QLatin1String(from)) return QString::fromLatin1(to);
    return word;
}

// The detail line of a Python program, from its description.
QString pythonDetail(const QString &what) {
    if (what == QLatin1String("Run a program that only reads")) return QStringLiteral("It only reads. It writes nothing.");
    // A "Run" description yields a detail only after the exact lead: "Run a program to sort
    // photos" becomes "To sort photos.", while "Run a command" or an empty text gives no detail.
    if (what.isEmpty() || what.startsWith(QLatin1String("Run"))) {
        static const QString lead = QStringLiteral("Run a program ");
        if (!what.startsWith(lead)) return {};
        return ApprovalWords::cap(what.mid(lead.size())) + QLatin1Char('.');
    }
    // The rest keeps its leading space, so "Write 3 files" joins up as "Writes" + " 3 files" +
    // ".". A verb missing from the table stays as it is.
    const qsizetype space = what.indexOf(QLatin1Char(' '));
    const QString first = space < 0 ? what : what.left(space);
    const QString rest = space < 0 ? QString() : what.mid(space);
    return verbOf(first) + rest + QLatin1Char('.');
}

QString reasonLine(const QString &reasonIn, const std::optional<QString> &agentName, bool attended,
                   const std::optional<QString> &requesterLabel) {
    static const QString otherDevice = QStringLiteral("It was asked for from another device.");
    const QString reason = reasonIn.trimmed();
    const bool hasRequester = requesterLabel && !requesterLabel->trimmed().isEmpty();
    QString asker;
    // A requester label wins over the agent's name, and the agent is named only when nobody was
    // attending. An attended ask without a requester therefore has no asker and shows the bare
    // reason.
    if (hasRequester) asker = ApprovalWords::cap(requesterLabel->trimmed());
    else if (!attended && agentName) asker = agentName->trimmed();
    if (asker.isEmpty()) return reason == otherDevice ? QStringLiteral("Another device asked for this.") : reason;
    // With no reason of its own, the line reads "Your phone asked for this." for a requester, or
    // "Mira asked for this while you were away." for an unattended agent named Mira.
    if (reason.isEmpty() || reason == otherDevice)
        return asker + QStringLiteral(" asked for this") + (hasRequester ? QString() : QStringLiteral(" while you were away"))
               + QLatin1Char('.');
    if (reason.startsWith(QLatin1String("It came after reading a web page")))
        return asker + QStringLiteral(" asked for this after the agent read a web page or someone else's text.");
    return asker + QStringLiteral(" asked for this. ") + reason;
}

} // namespace

QString ApprovalWords::cap(const QString &text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

bool ApprovalWords::looksLikePython(const QString &text) {
    const QString t = text.trimmed();
    return t.contains(QLatin1Char('\n')) && pythonPattern().hasMatch(t);
}

QString ApprovalWords::bare(const QString &text) {
    QString t = text.trimmed();
    while (!t.isEmpty() && (t.back() == QLatin1Char('.') || t.back() == QLatin1Char('?') || t.back() == QLatin1Char('!')))
        t.chop(1);
    return t;
}

ApprovalWords ApprovalWords::of(const QString &action, const QString &target, const QString &whatIn,
                                const std::optional<QString> &agentName, bool attended, const QString &reason,
                                const std::optional<QString> &requesterLabel) {
    const QString what = bare(whatIn);
    const bool python = looksLikePython(target);
    ApprovalWords w;
    RequestContract::CardWords buttons;
    if (what.startsWith(QLatin1String("Install"))) {
        buttons = deviceWords(QStringLiteral("device_install"));
        const QString command = target.trimmed();
        const auto m = installPattern().match(command);
        // The pattern's \s also matches a line break, so the extra check keeps a command spread
        // over several lines from being summed up by its package names.
        if (m.hasMatch() && !command.contains(QLatin1Char('\n'))) {
            QStringList names;
            for (const QString &n : m.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                if (!n.startsWith(QLatin1Char('-'))) names << n;
            if (!names.isEmpty() && names.size() <= 3) {
                Json values = Json::object();
                values["names"] = toStd(names.join(QStringLiteral(", ")));
                values["tool"] = toStd(m.captured(1).toLower());
                w.question = RequestContract::question(QStringLiteral("device"), QStringLiteral("install"), values);
            }
        }
    } else if (what.startsWith(QLatin1String("Delete"))) {
        buttons = deviceWords(deleteOnePattern().hasMatch(what) ? QStringLiteral("device_delete_one")
                                                                : QStringLiteral("device_delete_many"));
    } else if (what.startsWith(QLatin1String("Run")) || python) {
        buttons = deviceWords(QStringLiteral("device_run"));
    } else {
        buttons = deviceWords(QStringLiteral("device_other"));
    }
    // Also reached from the install and delete branches. A multi-line Python target described as
    // "Install …" keeps the install buttons but asks the Python question.
    if (w.question.isEmpty() && python) {
        w.question = RequestContract::question(QStringLiteral("device"), QStringLiteral("python"));
        w.detail = pythonDetail(what);
    }
    if (w.question.isEmpty() && what == QLatin1String("Run a command"))
        w.question = RequestContract::question(QStringLiteral("device"), QStringLiteral("command"));
    if (w.question.isEmpty() && !what.isEmpty()) w.question = what + QLatin1Char('?');
    if (w.question.isEmpty()) {
        const QString act = bare(action);
        // An action of up to 60 characters becomes the question itself; an empty or longer one
        // gives way to the contract's fallback question.
        w.question = act.isEmpty() || act.size() > 60 ? RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback"))
                                                      : act + QLatin1Char('?');
    }
    w.why = reasonLine(reason, agentName, attended, requesterLabel);
    w.yes = buttons.yes;
    w.no = buttons.no;
    return w;
}

} // namespace qh
