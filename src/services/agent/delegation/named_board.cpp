/*
 * Works out which existing board, if any, a request names. Requests and titles are both cut into
 * plain lower-case words by titleWords, stripped of filler by nameWords and of a plural "s" by
 * fold, then compared word by word. pickNamedBoard turns away requests for a new board, scores the
 * others with findName, and answers only when a single board leads. mayNameABoard judges from the
 * wording alone, without a list of boards. The patterns and word tables are built on first use and
 * not changed afterwards.
 */
#include "services/agent/delegation/named_board.h"
#include <QHash>
#include <QSet>
#include "platform/text/ecma_regex.h"

namespace qh::named_board {

namespace {

using platform::text::EcmaRegex;

// The same five words stand in the ontoABoard pattern; a change to one list needs the other
// changed too.
const QStringList kPrepositions = {QStringLiteral("on"), QStringLiteral("to"), QStringLiteral("in"),
                                   QStringLiteral("into"), QStringLiteral("onto")};

// Maps one character to one character, so titleWords can replace in place. It holds lower-case
// letters only, and a letter not listed stays as it is.
const QHash<QChar, QChar> &accentFolds() {
    static const QHash<QChar, QChar> folds = [] {
        QHash<QChar, QChar> out;
        const auto add = [&out](const QString &accented, char plain) {
            for (const QChar c : accented) out.insert(c, QLatin1Char(plain));
        };
        add(QStringLiteral("àáâãäåā"), 'a');
        add(QStringLiteral("çčć"), 'c');
        add(QStringLiteral("èéêëēě"), 'e');
        add(QStringLiteral("ìíîïī"), 'i');
        add(QStringLiteral("ñńň"), 'n');
        add(QStringLiteral("òóôõöō"), 'o');
        add(QStringLiteral("ùúûüūů"), 'u');
        add(QStringLiteral("ýÿ"), 'y');
        add(QStringLiteral("šś"), 's');
        add(QStringLiteral("žźż"), 'z');
        add(QStringLiteral("ř"), 'r');
        add(QStringLiteral("ď"), 'd');
        add(QStringLiteral("ť"), 't');
        add(QStringLiteral("ł"), 'l');
        return out;
    }();
    return folds;
}

const EcmaRegex &wordPattern() {
    static const EcmaRegex re(QStringLiteral("[\\p{L}\\p{N}]+"), EcmaRegex::Unicode);
    return re;
}
const EcmaRegex &possessivePattern() {
    static const EcmaRegex re(QStringLiteral("['’]s\\b"), EcmaRegex::Global);
    return re;
}
// Up to three words may stand between the article and "board", none of them a preposition from the
// list. So "make a launch plan board" matches, while "make a note on my board" does not, because
// "on" blocks the way.
const EcmaRegex &makesABoard() {
    static const EcmaRegex re(
        QStringLiteral("\\b(?:make|create|start|build|set\\s+up|give)\\s+(?:me\\s+|us\\s+)?an?\\s+"
                       "(?:(?!(?:on|to|in|into|onto|for|from|with|like|of)\\b)[\\p{L}\\p{N}]+\\s+){0,3}?"
                       "(?:story)?boards?\\b"),
        EcmaRegex::Unicode | EcmaRegex::IgnoreCase);
    return re;
}
// The word right before "board" must say something: "launch board" matches, "my board" and "new
// board" do not.
const EcmaRegex &somethingBoard() {
    static const EcmaRegex re(
        QStringLiteral("\\b(?!(?:a|an|the|my|our|your|his|her|their|its|this|that|new|another|fresh|separate|story|"
                       "one)\\b)[\\p{L}\\p{N}'’]+\\s+boards?\\b"),
        EcmaRegex::Unicode | EcmaRegex::IgnoreCase);
    return re;
}
const EcmaRegex &ontoABoard() {
    static const EcmaRegex re(QStringLiteral("\\b(?:on|to|in|into|onto)\\s+(?:[\\p{L}\\p{N}'’]+\\s+){0,5}?boards?\\b"),
                              EcmaRegex::Unicode | EcmaRegex::IgnoreCase);
    return re;
}

// Keeps one output word for each input word; findName depends on this when it uses an index from
// the folded list in the unfolded one.
QStringList folded(const QStringList &words) {
    QStringList out;
    out.reserve(words.size());
    for (const QString &w : words) out << fold(w);
    return out;
}

bool isUntitled(const QString &title) {
    const QString t = title.trimmed().toLower();
    return t.isEmpty() || t == QLatin1String("untitled board") || t == QLatin1String("untitled");
}

// Whether the words before position i put something onto the board ("on my … board").
bool ontoAt(const QStringList &words, qsizetype i) {
    static const QSet<QString> skipped = {QStringLiteral("my"), QStringLiteral("the"), QStringLiteral("our"),
                                          QStringLiteral("your"), QStringLiteral("this"), QStringLiteral("that"),
                                          QStringLiteral("board")};
    // The first word that is not skipped decides. In "on my launch board" with i at "launch", "my"
    // is passed over and "on" gives true; in "on my big launch board", "big" gives false.
    for (qsizetype k = i - 1; k >= 0; --k) {
        if (skipped.contains(words[k])) continue;
        return kPrepositions.contains(words[k]);
    }
    return false;
}

} // namespace

// Looked up with unfolded words, so a plural is filler only if it is listed itself.
const QStringList &namingStopWords() {
    static const QStringList words = QStringLiteral(
        "a an the my our your his her their its this that these those called named board boards sheet sheets tab "
        "tabs spreadsheet document doc project").split(QLatin1Char(' '));
    return words;
}

// asksForNewBoard looks these up after folding, so "clones" and "duplicates" count as well.
const QStringList &newBoardWords() {
    static const QStringList words =
        QStringLiteral("new another fresh separate second different blank extra copy duplicate clone").split(QLatin1Char(' '));
    return words;
}

// Lower-casing comes first because both the accent table and the possessive pattern know only
// lower case. "Anna's Café plans" gives "anna", "cafe", "plans"; without the possessive step a
// stray "s" would become a word and break up names.
QStringList titleWords(const QString &text) {
    QString lower = text.toLower();
    bool wide = false;
    for (const QChar c : lower) wide = wide || c.unicode() > 127;
    if (wide) {
        const auto &folds = accentFolds();
        for (QChar &c : lower) c = folds.value(c, c);
    }
    lower = possessivePattern().replace(lower, QString());
    QStringList out;
    for (const auto &m : wordPattern().globalMatch(lower)) out << m.captured(0);
    return out;
}

// "plans" becomes "plan", while "class" and the three-letter "bus" stay. The result need not be a
// real word ("status" gives "statu"), so compare it only with other folded words.
QString fold(const QString &word) {
    if (word.size() <= 3) return word;
    if (word.endsWith(QLatin1Char('s')) && !word.endsWith(QLatin1String("ss"))) return word.chopped(1);
    return word;
}

QStringList nameWords(const QString &text) {
    const QStringList all = titleWords(text);
    QStringList kept;
    for (const QString &w : all)
        if (!namingStopWords().contains(w)) kept << w;
    // A title made only of filler, such as "The Project", keeps all its words and can still be
    // compared.
    return kept.isEmpty() ? all : kept;
}

std::optional<QString> titleMatch(const QString &given, const QString &boardTitle) {
    const QStringList a = folded(nameWords(given));
    const QStringList b = folded(nameWords(boardTitle));
    if (a.isEmpty() || b.isEmpty()) return std::nullopt;
    if (a.join(QLatin1Char(' ')) == b.join(QLatin1Char(' '))) return QStringLiteral("exact");
    // Ignores word order. A single word must make up at least half of the other name: "launch" is
    // near "launch plan" (2 >= 2) but not "product launch plan" (2 < 3).
    const auto within = [](const QStringList &x, const QStringList &y) {
        for (const QString &w : x)
            if (!y.contains(w)) return false;
        return x.size() >= 2 || 2 * x.size() >= y.size();
    };
    if (within(a, b) || within(b, a)) return QStringLiteral("near");
    return std::nullopt;
}

// Tries the whole title first, then a part of it standing right before "board". The first hit ends
// the search.
std::optional<NameHit> findName(const QString &words, const QString &boardTitle) {
    const QStringList w = titleWords(words);
    const QStringList named = nameWords(words);
    const QSet<QString> meaningful(named.begin(), named.end());
    const QStringList f = folded(w);
    const QStringList t = folded(nameWords(boardTitle));
    if (t.isEmpty()) return std::nullopt;

    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != t[0]) continue;
        qsizetype j = 1;
        // Filler between title words is passed over: for the title "Launch Plan", "to launch the
        // plan" matches both words across "the", and the "to" before them sets the onto flag.
        for (qsizetype k = i + 1; j < t.size() && k < f.size(); ++k) {
            if (f[k] == t[j]) ++j;
            else if (meaningful.isEmpty() || meaningful.contains(w[k])) break;  // a word with meaning breaks the name
        }
        if (j < t.size()) continue;
        if (t.size() >= 2) return NameHit{int(t.size()), true, ontoAt(w, i)};
        // A one-word title is often an ordinary word, so it counts only with "board" next to it:
        // "notes board" names the board "Notes", "add notes for Monday" does not.
        const bool besideBoard = (i > 0 && f[i - 1] == QLatin1String("board")) ||
                                 (i + 1 < f.size() && f[i + 1] == QLatin1String("board"));
        if (besideBoard) return NameHit{1, true, ontoAt(w, i)};
    }

    for (qsizetype j = 1; j < f.size(); ++j) {
        if (f[j] != QLatin1String("board")) continue;
        qsizetype b = j;
        while (b > 0 && t.contains(f[b - 1])) --b;
        // Title words directly before "board", at least half of the title. For "Product Launch
        // Plan", "on the launch plan board" gives a run of two (4 >= 3); "launch board" gives one
        // (2 < 3) and is passed over.
        const QStringList run = f.mid(b, j - b);
        if (run.isEmpty() || 2 * run.size() < t.size()) continue;
        qsizetype at = -1;
        bool ordered = true;
        for (const QString &r : run) {
            // Searching from beyond the last position demands the title's order, and makes a
            // repeated word find its own second place in the title.
            at = t.indexOf(r, at + 1);
            if (at < 0) {
                ordered = false;
                break;
            }
        }
        if (ordered) return NameHit{int(run.size()), false, ontoAt(w, b)};
    }
    return std::nullopt;
}

bool asksForNewBoard(const QString &words) {
    const QStringList f = folded(titleWords(words));
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (!newBoardWords().contains(f[i])) continue;
        // "board" may come up to four words after the new-board word: in "a fresh marketing plan
        // board" it is the third.
        for (qsizetype k = i + 1; k <= i + 4 && k < f.size(); ++k)
            if (f[k] == QLatin1String("board")) return true;
        if (i + 1 < f.size() && f[i + 1] == QLatin1String("one")) return true;
    }
    return false;
}

QString boardNameQuery(const QString &words) {
    const QStringList w = titleWords(words);
    for (qsizetype i = 1; i < w.size(); ++i) {
        if (w[i] != QLatin1String("board") && w[i] != QLatin1String("boards")) continue;
        QStringList collected;
        // Walks back from "board" and stops at filler or after three words; prepending restores
        // the spoken order. "add to my product launch board" gives "product launch". If nothing is
        // collected, a later "board" gets its turn.
        for (qsizetype k = i - 1; k >= 0 && collected.size() < 3; --k) {
            if (namingStopWords().contains(w[k])) break;
            collected.prepend(w[k]);
        }
        if (!collected.isEmpty()) return collected.join(QLatin1Char(' '));
    }
    return {};
}

bool mayNameABoard(const QString &words, const QString &title) {
    if (words.trimmed().isEmpty() || asksForNewBoard(words)) return false;
    const bool makes = makesABoard().hasMatch(words);
    // Putting something onto a board is enough whatever the title says. Otherwise a given title
    // decides alone, by sharing at least one folded word with the request.
    if (ontoABoard().hasMatch(words) && !makes) return true;
    if (!title.trimmed().isEmpty()) {
        const QStringList said = folded(titleWords(words));
        for (const QString &n : folded(nameWords(title)))
            if (said.contains(n)) return true;
        return false;
    }
    return somethingBoard().hasMatch(words) && !makes;
}

std::optional<BoardRow> pickNamedBoard(const QList<BoardRow> &boards, const QString &words, const QString &title) {
    const bool noTitle = title.trimmed().isEmpty();
    const bool makes = makesABoard().hasMatch(words);
    if (words.trimmed().isEmpty() || asksForNewBoard(words) || (noTitle && makes)) return std::nullopt;
    double best = 0;
    QList<BoardRow> leaders;
    for (const BoardRow &board : boards) {
        if (board.id.isEmpty() || isUntitled(board.title)) continue;
        const std::optional<NameHit> hit = findName(words, board.title);
        if (!hit) continue;
        // With a title given, a hit needs more support: either the request puts something onto
        // this board without making one, or the title itself matches the board's.
        if (!(noTitle || (hit->onto && !makes) || titleMatch(title, board.title))) continue;
        // The half point ranks a partial name just below a full one of equal length: two words of
        // a longer title score 1.5, under a full two-word title at 2 but over a one-word title at
        // 1. Halves are exact in a double, so the equality test below is reliable.
        const double score = hit->inOrder ? hit->count : hit->count - 0.5;
        if (score > best) {
            best = score;
            leaders = {board};
        } else if (score == best) {
            leaders << board;
        }
    }
    // A tie counts as no answer: two boards both titled "Launch Plan" score 2 each, and neither is
    // picked.
    if (leaders.size() != 1) return std::nullopt;
    return leaders.first();
}

} // namespace qh::named_board
