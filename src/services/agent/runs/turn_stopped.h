#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include "platform/json.h"

namespace qh {

// The words of a stopped or stopping turn, the same wherever they are shown. Texts come from
// the shared contract tables (trimmed) and fall back to the literals here when those are empty.
class TurnStopped {
public:
    // What these words read of the shared contract tables: the built-in tables unless another
    // is installed. A lookup that is missing or blank falls back to the literals.
    struct Contract {
        std::function<QString(const QString &key)> word;         // words table
        std::function<QString(const QString &status)> status;    // a status's label
        std::function<bool(const QString &tool)> isNamedSpend;   // tools that spend by name
    };
    static void setContract(Contract contract);
    static const Contract &contract();

    struct Step {
        QString tool;
        std::optional<Json> input;
    };

    static QString word();
    static QString stoppingWord();
    static QString stopFailedWord();
    static QString releasedStepWords();
    // "video", "music", "picture" or "work".
    static QString madeThing(const QString &tool, const std::optional<Json> &input);
    // madeThing of the first named-spend step, else absent.
    static std::optional<QString> stillArrivingOf(const QList<Step> &steps);
    // The italic marker closing a stopped reply.
    static QString marker(const std::optional<QString> &what = std::nullopt);
    static bool endsWithMarker(const QString &reply);

private:
    static QString contractWord(const QString &key);
    static QString statusLabel(const QString &status);
};

} // namespace qh
