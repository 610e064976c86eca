#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// One board as the board look-up lists it.
struct BoardRow {
    QString id;
    QString title;
    bool operator==(const BoardRow &) const = default;
};

// Whether the person's own words name an existing board, and which one. Pure text rules: they
// never pick a board when the words ask for a new one, and give none rather than guess when
// two boards score alike.
namespace named_board {

struct NameHit {
    int count = 0;
    bool inOrder = false;
    bool onto = false;
};

// Lower-cased words of the text, accents folded, possessive 's removed.
QStringList titleWords(const QString &text);
// "boards" → "board", "ideas" → "idea"; words of three letters and "…ss" stay.
QString fold(const QString &word);
// The title words without the naming stop words (all of them when nothing else is left).
QStringList nameWords(const QString &text);
// "exact", "near" or none.
std::optional<QString> titleMatch(const QString &given, const QString &boardTitle);
std::optional<NameHit> findName(const QString &words, const QString &boardTitle);
bool asksForNewBoard(const QString &words);
// Up to three words right before "board" (the look-up's query), "" when none.
QString boardNameQuery(const QString &words);
bool mayNameABoard(const QString &words, const QString &title);
std::optional<BoardRow> pickNamedBoard(const QList<BoardRow> &boards, const QString &words, const QString &title);

// The word lists, for their count checks.
const QStringList &namingStopWords();
const QStringList &newBoardWords();

} // namespace named_board
} // namespace qh
