#pragma once
#include <QString>
#include <functional>
#include <optional>
#include "platform/json.h"

namespace qh {

// The words and limits of requests, read from the agent's contract tables. Those tables sit
// above this area, so start-up registers a Source for them; until then every word is empty
// and every limit falls back to the caller's default.
class RequestContract {
public:
    struct CardWords {
        QString yes;
        QString no;
    };
    struct Source {
        std::function<QString(const QString &key, const Json &values)> word;
        std::function<QString(const QString &group, const QString &key, const Json &values)> question;
        std::function<QString(const QString &kind)> requestKindLabel;
        std::function<std::optional<CardWords>(const QString &kind)> cardWords;
        std::function<int(const QString &key, int fallback)> limit;
        std::function<std::optional<double>()> bodyMaxPaneShare;
        std::function<QString(const QString &key)> status;
        std::function<QString(const QString &key)> platformLabel;
        std::function<QString(const QString &kind)> interactionCardKey;
        std::function<QString(const QString &kind)> editorNoun;
    };

    RequestContract() = delete;

    static QString word(const QString &key, const Json &values = Json::object());
    static QString question(const QString &group, const QString &key, const Json &values = Json::object());
    static QString requestKindLabel(const QString &kind);
    static std::optional<CardWords> cardWords(const QString &kind);
    static int limit(const QString &key, int fallback);
    static std::optional<double> bodyMaxPaneShare();
    static QString status(const QString &key);
    static QString platformLabel(const QString &key);
    // "generic" when the tables name no card for the kind.
    static QString interactionCardKey(const QString &kind);
    static QString editorNoun(const QString &kind);
};

} // namespace qh
