#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

class Loop;
struct RunStatusView;
enum class RequestKind;

// The small words of a card row: its credits and its status word.
class ActivityRow {
public:
    ActivityRow() = delete;

    // "13 credits", "2.5 credits", "0.50 credits", "1 credit".
    static QString creditsLabel(double credits);
    // "Working" for a working run, else the status line.
    static QString word(const RunStatusView &view);

    // The row's title; a waiting card ("yours") reads as the question it asks.
    static QString title(const Loop &card, const std::optional<RunStatusView> &view);
    // The status line under a row whose title is shownTitle.
    static QString status(const Loop &card, const RunStatusView &view, const QString &shownTitle);
    // Step, elapsed time, credits and computer, each only when it applies.
    static QStringList meta(const Loop &card, const RunStatusView &view, const QString &computer, platform::Timestamp now);
    // What a waiting card asks, in one sentence.
    static QString question(const Loop &card, RequestKind kind, const QString &title);
    // "X", "X and Y", "X, Y and Z".
    static QString _joinAnd(const QStringList &parts);
};

} // namespace qh
