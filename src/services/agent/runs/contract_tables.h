#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include "platform/json.h"

namespace qh {

// The rules for asking the person and the words of requests and activity rows, shared with
// the server and the website. Both documents are built into the program; every accessor
// walks a few keys and falls back to a fixed default when a key or section is missing.
class Contract {
public:
    struct Status {
        QString label;
        QString tone;
    };
    struct CardWords {
        QString yes;
        QString no;
    };

    // The two documents, parsed once on first use.
    static const Json &permissionsDocument();
    static const Json &activityDocument();

    // Every {name} whose name is a key of values becomes that value's text (null for a
    // present null); other placeholders stay as written. One pass: filled text is not rescanned.
    static QString fillWords(const QString &text, const Json &values);

    static QString word(const QString &key, const Json &values = Json::object());
    // A question of one group (device, approval, problem, review, interaction, ...), filled.
    static QString question(const QString &group, const QString &key, const Json &values = Json::object());
    static QString reviewQuestion(const QString &key, const Json &values = Json::object());
    static QString requestKindLabel(const QString &kind);
    static QString platformLabel(const QString &key);
    // What an editor is called in a "waiting for the editor" row ("video editor", "board").
    static QString editorNoun(const QString &key);
    // The card whose buttons an interaction request shows; "generic" for kinds not listed.
    static QString interactionCardKey(const QString &kind);
    // A limit of the activity document as a whole number, the fallback when missing.
    static int limit(const QString &key, int fallback);
    // The one decimal limit, the body's largest share of the pane.
    static std::optional<double> limitValue();
    static Status status(const QString &key);
    static QString inTurn();
    // A request's button words: the activity document's entry when it is a non-empty map,
    // else the permissions document's; nothing when neither has one.
    static std::optional<CardWords> cardWords(const QString &kind);

    static QString modeField();
    static QString settingsSection();
    static QString modeLabel(const QString &mode);
    static QString modeDescription(const QString &mode);

    static QString intentEndpoint();
    static QString intentReplyEndpoint();
    static int intentMaxMessages();
    static int intentMaxActionChars();
    static int intentMaxMessageChars();
    static std::chrono::seconds intentTimeout();

    static QSet<QString> taintTools();
    static QStringList taintNameFragments();
    static QString taintResultFlag();

    // A tool that always spends within the job allowance, whatever its arguments.
    static bool isNamedSpend(const QString &tool);

    // The value when it is a map, else the empty map.
    static Json _map(const Json &value);
    // A list's items as text (non-strings in their text form); the empty list for a non-list.
    static QStringList _list(const Json &value);
    static Json _intent();
    static Json _settings();
    static Json _taint();
    // The lookup behind cardWords, over any pair of documents.
    static std::optional<CardWords> _cardWordsIn(const Json &activity, const Json &permissions, const QString &kind);
};

// The activity board's reading of the same activity document. Every member answers the empty
// text (or 0) when a section, key or field is missing.
class ActivityContract {
public:
    ActivityContract() = delete;

    // "requestKinds" -> name -> "label".
    static QString requestKind(const QString &name);
    // "words" -> key ("stop" gives "Stop").
    static QString word(const QString &key);
    static QString status(const QString &key);
    // A field ("title" or "empty") of the entry of "groups" whose "key" is groupKey.
    static QString group(const QString &groupKey, const QString &field);
    // fill of word(key).
    static QString say(const QString &key, const Json &values);
    // Replaces "{name}" by each value's text form (null: empty), one entry after another in
    // the map's order, so a value holding a later name is replaced too. Unknown names stay.
    static QString fill(const QString &text, const Json &values);
    // "devices" -> key ("carryOn" gives "Carry on").
    static QString device(const QString &key);
    // "inTurn" -> kind ("approval" gives "Waiting for your OK").
    static QString inTurn(const QString &kind);
    static QString editorNoun(const QString &key);
    // "board", "image" or "music" when the trimmed, lower-cased id is one; else "video".
    static QString editorKey(const QString &editorAgentId);
    // A number under "limits", truncated; 0 otherwise.
    static int limit(const QString &key);
    // Trimmed, capped at "titleMaxChars" with "…", first letter upper-cased.
    static QString requestTitle(const QString &text);
    // "questions" -> group -> key, unfilled.
    static QString question(const QString &group, const QString &key);
    // Empty below 1, "9+" above "countMax", else the number.
    static QString countLabel(int n);
    // Whether the longest review-id prefix of the event kinds that the id starts with says
    // "none" (such events never reach the board).
    static bool eventIsOffBoard(const QString &reviewId);
};

} // namespace qh
