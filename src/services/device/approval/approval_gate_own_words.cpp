/*
 * Decides from the chat alone whether the person has already agreed to an action. saidYesToThis
 * checks in order that the run is attended, that the class may be settled by a chat yes, that the
 * copied words stand in the latest message, that this message reads as a yes, and that the agent's
 * question named the thing. A wipe takes the stricter route of folder, removing word and count;
 * the other classes need one matching name. Texts are put through _flat before matching, because
 * the word patterns are written in lower case.
 */
#include <QDir>
#include <QSet>

#include "platform/text/ecma_regex.h"
#include "services/device/approval/approval_gate.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

const EcmaRegex &removingWords() {
    // Entries are mostly stems, so "delet" covers delete, deleting and deletion. The lookbehind
    // guards only the start and keeps "undelete" out; "bin" has its own word end so that "binary"
    // does not count.
    static const EcmaRegex re(QStringLiteral("(?<![a-z])(delet|remov|eras|wipe|clear|empt|bin\\b|trash|recycl|get rid|throw)"));
    return re;
}

const EcmaRegex &pathLikeRun() {
    // The run ends at white space, a quote or a shell separator, so "rm /tmp/a;ls" yields
    // "/tmp/a".
    static const EcmaRegex re(QStringLiteral("(?:[A-Za-z]:|~|\\$env:\\w+|\\$HOME)?[\\\\/][^\\s\"'`;|<>]+"));
    return re;
}

const EcmaRegex &plainWord() {
    static const EcmaRegex re(QStringLiteral("[A-Za-z][\\w.+-]{2,}"));
    return re;
}

// Words of a command that name no thing of the person's.
const QSet<QString> &commandWords() {
    static const QSet<QString> words = {
        "install", "uninstall", "remove", "remove-item", "python", "python3", "powershell", "force", "recurse", "path",
        "literalpath", "erroraction", "silentlycontinue", "global", "user", "upgrade", "sudo", "true", "false"};
    return words;
}

// A yes, as people write one in a chat.
const EcmaRegex &affirmative() {
    // Both guards look at letters only: "ok," and "yes!" match, while the "ok" in "book" does not.
    static const EcmaRegex re(QStringLiteral(
        "(?<![a-z])(yes|yeah|yep|yup|ya|ok|okay|k|sure|fine|alright|all right|go ahead|go for it|do it|do that|"
        "please do|proceed|confirm|confirmed|approve|approved|absolutely|of course|definitely|correct|"
        "sounds good|that's right|thats right|right)(?![a-z])"));
    return re;
}

// Anything that turns the words into a no, or holds the answer back.
const EcmaRegex &negation() {
    // The last alternative catches contractions that are not listed, such as "hasn't".
    static const EcmaRegex re(QStringLiteral(
        "(?<![a-z])(no|not|nope|nah|never|none|nothing|don't|dont|do not|doesn't|didn't|won't|wouldn't|shouldn't|"
        "can't|cannot|isn't|aren't|stop|cancel|wait|hold on|hold off|keep|leave|rather not|instead)(?![a-z])|"
        "[a-z]n't(?![a-z])"));
    return re;
}

// The index is the number itself, 0 to 20; _askedAboutThisWipe relies on that range.
const char *const kNumberWords[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                                    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                                    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

// The text before the last "/" (after "\" became "/"); empty when that "/" is the first
// character or there is none.
QString ownWordsParentOf(const QString &path) {
    QString p = path;
    p.replace(u'\\', u'/');
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash <= 0 ? QString() : p.left(slash);
}

void addName(QStringList &names, const QString &name) {
    // A name of one or two characters could turn up in a question by chance, so it is dropped.
    if (name.size() >= 3 && !names.contains(name)) names.append(name);
}

} // namespace

QString ApprovalGate::_flat(const QString &text) { return text.toLower().simplified(); }

QString ApprovalGate::_lastPart(const QString &path) {
    QString p = path;
    p.replace(u'\\', u'/');
    QString last;
    for (const QString &part : p.split(u'/')) {
        // Skipping blank parts and "*" makes "C:\Docs\*" and "C:/Docs/" both give "docs".
        if (part.trimmed().isEmpty() || part == QLatin1String("*")) continue;
        last = part;
    }
    return last.toLower();
}

bool ApprovalGate::_says(const QString &text, const QString &name) {
    if (name.isEmpty()) return false;
    const auto wordish = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    // A hit inside a longer word does not end the search: for "12", the text "120 or 12" fails at
    // the first place and matches at the second.
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !wordish(text[at - 1])) && (end >= text.size() || !wordish(text[end]))) return true;
    }
    return false;
}

QStringList ApprovalGate::namesOf(const ApprovalFacts &facts) {
    QStringList names;
    if (facts.rememberNote && !facts.rememberNote->trimmed().isEmpty()) addName(names, _lastPart(*facts.rememberNote));
    for (const QString &path : facts.deletedPaths) {
        addName(names, _lastPart(path));
        addName(names, _lastPart(ownWordsParentOf(path)));
    }
    // For removals the containing folder counts as a name too: "/home/ada/docs/a.txt" gives
    // "a.txt" and then "docs".
    const bool withParents =
        facts.approvalClass == ApprovalClass::wipe || facts.approvalClass == ApprovalClass::removeOutside;
    for (const auto &m : pathLikeRun().globalMatch(facts.target)) {
        addName(names, _lastPart(m.captured(0)));
        if (withParents) addName(names, _lastPart(ownWordsParentOf(m.captured(0))));
    }
    // Plain words are a fallback for targets without a usable path: "sudo install ffmpeg" leaves
    // just "ffmpeg".
    if (!names.isEmpty()) return names;
    for (const auto &m : plainWord().globalMatch(facts.target)) {
        const QString word = m.captured(0).toLower();
        if (!commandWords().contains(word) && !names.contains(word)) names.append(word);
    }
    return names;
}

std::optional<std::pair<int, QString>> ApprovalGate::wipeOf(const ApprovalFacts &facts) {
    static const EcmaRegex some(QStringLiteral("^Delete (\\d+) of the \\d+ things in (.+)$"));
    static const EcmaRegex everything(QStringLiteral("^Delete everything in (.+)$"));
    const QString what = facts.what.trimmed();
    // "Delete 12 of the 40 things in C:/Docs" gives 12 and "C:/Docs"; the total is not used.
    if (const auto m = some.match(what); m.hasMatch()) {
        bool ok = false;
        const int count = m.captured(1).toInt(&ok);
        if (!ok) return std::nullopt;
        return std::pair{count, m.captured(2).trimmed()};
    }
    if (const auto m = everything.match(what); m.hasMatch()) {
        const QString folder = m.captured(1).trimmed();
        const QDir dir(folder);
        // Without a readable folder the count is unknown, and _askedAboutThisWipe then answers
        // false.
        if (!dir.exists() || !dir.isReadable()) return std::nullopt;
        // Links are counted as entries, never followed.
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return std::pair{int(entries.size()), folder};
    }
    return std::nullopt;
}

bool ApprovalGate::_askedAboutThisWipe(const ApprovalFacts &facts, const QString &flatQuestion) {
    const auto wipe = wipeOf(facts);
    if (!wipe) return false;
    const QString folderName = _lastPart(wipe->second);
    if (folderName.isEmpty() || !_says(flatQuestion, folderName)) return false;
    if (!removingWords().hasMatch(flatQuestion)) return false;
    const int count = wipe->first;
    if (_says(flatQuestion, QString::number(count))) return true;
    // The range test keeps the index inside kNumberWords. A count of 12 may be asked about as "12"
    // or "twelve", a count of 21 only in digits.
    return count >= 0 && count <= 20 && _says(flatQuestion, QString::fromLatin1(kNumberWords[count]));
}

bool ApprovalGate::_readsAsYes(const QString &flatMessage) {
    QString words = flatMessage;
    // With a curly apostrophe, "don’t do it" would match "do it" and miss every negation.
    words.replace(QChar(0x2019), u'\'');
    return affirmative().hasMatch(words) && !negation().hasMatch(words);
}

bool ApprovalGate::saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run) {
    if (!run.attended) return false;
    switch (facts.approvalClass) {
    case ApprovalClass::secretRead:
    case ApprovalClass::editOutside:
    case ApprovalClass::removeOutside:
    case ApprovalClass::install:
    case ApprovalClass::installFound:
    case ApprovalClass::system:
    // Classes outside this list, such as appAction, are never settled by words in the chat.
    case ApprovalClass::wipe: break;
    default: return false;
    }
    const QString confirmed = _flat(run.confirmed.value_or(QString()));
    // A single letter would be found in nearly any message, so it proves nothing.
    if (confirmed.size() < 2 || run.personsMessages.isEmpty()) return false;
    const QString latest = _flat(run.personsMessages.last());
    if (!latest.contains(confirmed)) return false;
    // The copied words must be a yes in what the person actually wrote, not a piece of a no.
    if (!_readsAsYes(latest)) return false;
    // With no last agent text the question is empty, holds no "?" and the answer is false.
    const QString question = _flat(run.lastAgentText.value_or(QString()));
    if (!question.contains(u'?')) return false;
    if (facts.approvalClass == ApprovalClass::wipe) return _askedAboutThisWipe(facts, question);
    for (const QString &name : namesOf(facts))
        if (_says(question, name)) return true;
    return false;
}

} // namespace qh
