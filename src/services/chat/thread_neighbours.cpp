/*
 * Recognises whether a message text ends with the marker of a stopped turn, and answers which
 * agent is active. Both rest on one function-local state, built on first use with default words
 * and no agent source, so the setters may run at any time and later calls see the new values.
 */
#include "services/chat/thread_neighbours.h"

namespace qh {

namespace {
struct State {
    std::function<std::optional<QString>()> activeAgent;
    QString turnStopped = QStringLiteral("Stopped");
    QString stoppedStillArriving = QStringLiteral("Stopped. The {what} already being made will still arrive in your Library.");
};
State &state() {
    static State s;
    return s;
}

QString withoutTrailingSpace(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}
} // namespace

bool ThreadNeighbours::endsWithStopMarker(const QString &text) {
    const QString t = withoutTrailingSpace(text);
    if (t.isEmpty()) return false;
    QString word = state().turnStopped.trimmed();
    if (word.isEmpty()) word = QStringLiteral("Stopped");
    // The default marker is accepted beside the configured one, so text stored under other stop
    // words still matches.
    if (t.endsWith(QLatin1Char('_') + word + QStringLiteral("._")) || t.endsWith(QLatin1String("_Stopped._"))) return true;
    const QString phrase = state().stoppedStillArriving.trimmed();
    const qsizetype at = phrase.indexOf(QLatin1String("{what}"));
    if (at < 0) return false;
    const QString head = phrase.left(at);
    // Skips the six characters of "{what}". By default the last line "_Stopped. The video already
    // being made will still arrive in your Library._" matches, whatever stands in place of
    // "video".
    const QString tail = phrase.mid(at + 6);
    const QString lastLine = t.mid(t.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    return lastLine.startsWith(QLatin1Char('_') + head) && lastLine.endsWith(tail + QLatin1Char('_'));
}

std::optional<QString> ThreadNeighbours::activeAgentId() {
    if (!state().activeAgent) return std::nullopt;
    return state().activeAgent();
}

QString ThreadNeighbours::activeAgentIdOrPrimary() {
    const auto id = activeAgentId();
    // An empty id counts as no profile.
    return id && !id->isEmpty() ? *id : QStringLiteral("primary");
}

void ThreadNeighbours::setActiveAgentSource(std::function<std::optional<QString>()> source) {
    state().activeAgent = std::move(source);
}

void ThreadNeighbours::setStopWords(const QString &turnStopped, const QString &stoppedStillArriving) {
    state().turnStopped = turnStopped;
    state().stoppedStillArriving = stoppedStillArriving;
}

} // namespace qh
