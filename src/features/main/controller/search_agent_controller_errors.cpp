/*
 * Turns the raw text of a failed agent turn into one sentence a person can read. The text is
 * lower-cased once and then goes through an ordered chain of substring tests; the first match
 * decides the sentence, and a general apology ends the chain. The credit test stands apart because
 * it can also decide by HTTP status. The result depends on the arguments alone.
 */
#include "features/main/controller/search_agent_controller.h"
#include "platform/text/ecma_regex.h"

namespace qh {

const QString SearchAgentController::OfflineSentence =
    QStringLiteral("You're offline. Check your internet connection and try again.");

namespace {

bool errorsContainAny(const QString &text, std::initializer_list<const char *> needles) {
    for (const char *n : needles)
        if (text.contains(QLatin1String(n))) return true;
    return false;
}

} // namespace

// The caller must pass text that is already lower-cased, since the needles and the pattern are
// lower case. A status of 402 settles it before the text is looked at.
bool SearchAgentController::_isOutOfCredits(std::optional<int> httpStatus, const QString &lowerText) {
    if (httpStatus && *httpStatus == 402) return true;
    if (errorsContainAny(lowerText, {"not enough credits", "insufficient_credits", "insufficient credits",
                                     "insufficientcreditsexception", "payment required"}))
        return true;
    // Case-sensitive on purpose: it is applied to the lower-cased text.
    static const platform::text::EcmaRegex status402(QStringLiteral(R"(\b(?:status(?:\s*code)?|http)\s*[:=]?\s*402\b)"));
    // The number needs a label in front: "status code: 402" and "http 402" match, a bare "402"
    // does not.
    return status402.hasMatch(lowerText);
}

QString SearchAgentController::humanizeAgentError(const QString &errorText, bool offline, std::optional<int> httpStatus) {
    const QString t = errorText.toLower();
    // Tested first, so being offline hides whatever else the text reports, even a credit failure.
    if (offline) return OfflineSentence;
    if (_isOutOfCredits(httpStatus, t)) return QStringLiteral("You are out of credits. Top up to keep going.");
    if (errorsContainAny(t, {"429", "too many requests", "rate limit"}))
        return QStringLiteral("The service is busy right now. Please try again in a few minutes.");
    if (errorsContainAny(t, {"socketexception", "connection refused", "connection reset", "connection closed",
                             "no route to host", "failed host lookup", "network is unreachable"}))
        return QStringLiteral("Unable to reach the server. Check your connection and try again.");
    if (errorsContainAny(t, {"connection lost", "network error", "connection abort", "connection was lost"}))
        return QStringLiteral("The connection dropped before the reply finished. Check your internet and try again.");
    // Order matters here: "504 gateway timeout" gets this sentence, not the server one below, and
    // "handshake timed out" does not reach the secure-connection test.
    if (errorsContainAny(t, {"timeout", "timed out", "deadline exceeded"}))
        return QStringLiteral("The response took too long to arrive. Please try again in a moment.");
    if (errorsContainAny(t, {"handshake", "certificate", "ssl", "tls"}))
        return QStringLiteral("Secure connection failed. Please try again in a moment.");
    if (errorsContainAny(t, {"500", "502", "503", "504", "bad gateway", "service unavailable", "internal server error"}))
        return QStringLiteral("The server is temporarily unavailable. Please try again in a few minutes.");
    // Empty text without a 402 status also ends here.
    return QStringLiteral("Something went wrong on our side. Please try again in a few moments.");
}

} // namespace qh
