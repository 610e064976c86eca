/*
 * Maps a turn's error text, HTTP status and failure code to one fixed sentence. humanizeAgentError
 * lower-cases the text once and runs it through ordered checks where the first match wins, so
 * their order is part of the result. The word lists hold lower-case fragments that match anywhere
 * in the text, which is why isOutOfCredits and isKeyRefused must be given text already
 * lower-cased.
 */
#include "services/chat/failure_sentences.h"
#include "platform/text/ecma_regex.h"

namespace qh::failure_sentences {

// The extern declarations in the header give this constant and the next external linkage; the
// sentences in the unnamed namespaces stay private to this file.
const QString OfflineSentence = QStringLiteral("You're offline. Check your internet connection and try again.");
const QString NoModelSentence = QStringLiteral(
    "No model is set up on this computer yet. Set QUARNHOLD_MODEL_BASE_URL to an OpenAI-compatible endpoint and "
    "QUARNHOLD_MODEL to one of its models (or write them into the server's model.json, see the README), then try again.");

namespace {

const QString KeyRefusedSentence =
    QStringLiteral("The model endpoint refused the API key. Check the key, then try again.");

bool errorsContainAny(const QString &text, std::initializer_list<const char *> needles) {
    for (const char *n : needles)
        if (text.contains(QLatin1String(n))) return true;
    return false;
}

} // namespace

// A 402 status settles it; otherwise the text must name the credit problem or put the code right
// after a status word. Once lower-cased, "Status code: 402" and "HTTP 402" match, while a bare
// "402" or "http 4021" does not.
bool isOutOfCredits(std::optional<int> httpStatus, const QString &lowerText) {
    if (httpStatus && *httpStatus == 402) return true;
    if (errorsContainAny(lowerText, {"not enough credits", "insufficient_credits", "insufficient credits",
                                     "insufficientcreditsexception", "payment required"}))
        return true;
    // Case-sensitive on purpose: it is applied to the lower-cased text.
    static const platform::text::EcmaRegex status402(QStringLiteral(R"(\b(?:status(?:\s*code)?|http)\s*[:=]?\s*402\b)"));
    return status402.hasMatch(lowerText);
}

namespace {

const QString CreditsSentence = QStringLiteral("You are out of credits. Top up to keep going.");
const QString BusySentence = QStringLiteral("The service is busy right now. Please try again in a few minutes.");
const QString UnreachableSentence = QStringLiteral("Unable to reach the server. Check your connection and try again.");
const QString DroppedSentence =
    QStringLiteral("The connection dropped before the reply finished. Check your internet and try again.");
const QString TooLongSentence = QStringLiteral("The response took too long to arrive. Please try again in a moment.");
const QString SecureSentence = QStringLiteral("Secure connection failed. Please try again in a moment.");
const QString UnavailableSentence =
    QStringLiteral("The server is temporarily unavailable. Please try again in a few minutes.");
const QString OtherSentence = QStringLiteral("Something went wrong on our side. Please try again in a few moments.");

} // namespace

const QStringList &failureSentences() {
    // Built on the first call, from constants that must be initialised by then, so it should not
    // be called from another file's static initialiser. A sentence newly returned by
    // humanizeAgentError has to be added here by hand.
    static const QStringList all = {OfflineSentence, CreditsSentence, KeyRefusedSentence, NoModelSentence, BusySentence, UnreachableSentence,
                                    DroppedSentence, TooLongSentence, SecureSentence, UnavailableSentence, OtherSentence};
    return all;
}

// A key the endpoint refused: its status, the server's failure code, or the providers' words.
bool isKeyRefused(std::optional<int> httpStatus, const std::optional<QString> &failureCode, const QString &lowerText) {
    // An absent failure code becomes an empty string, which cannot equal "auth".
    if ((httpStatus && *httpStatus == 401) || failureCode.value_or(QString()) == u"auth") return true;
    return errorsContainAny(lowerText, {"api key", "invalid_api_key", "incorrect api key"});
}

QString humanizeAgentError(const QString &errorText, bool offline, std::optional<int> httpStatus,
                           const std::optional<QString> &failureCode) {
    const QString t = errorText.toLower();
    // Being offline outranks whatever the error says, even a known status.
    if (offline) return OfflineSentence;
    if (isOutOfCredits(httpStatus, t)) return CreditsSentence;
    // "On our side" would be wrong: the person's key is what needs looking at, not our server.
    if (isKeyRefused(httpStatus, failureCode, t)) return KeyRefusedSentence;
    // Trying again cannot help until a model is set up, so the sentence says how to set one.
    if (errorsContainAny(t, {"no model is set up", "no model endpoint is set up"})) return NoModelSentence;
    // From here on only the text is tested; httpStatus and failureCode have no further say.
    if (errorsContainAny(t, {"429", "too many requests", "rate limit"})) return BusySentence;
    if (errorsContainAny(t, {"socketexception", "connection refused", "connection reset", "connection closed",
                             "no route to host", "failed host lookup", "network is unreachable"}))
        return UnreachableSentence;
    if (errorsContainAny(t, {"connection lost", "network error", "connection abort", "connection was lost"}))
        return DroppedSentence;
    // This comes before the 5xx list, so "504 Gateway Timeout" gets the too-long sentence, not the
    // unavailable one.
    if (errorsContainAny(t, {"timeout", "timed out", "deadline exceeded"})) return TooLongSentence;
    if (errorsContainAny(t, {"handshake", "certificate", "ssl", "tls"})) return SecureSentence;
    if (errorsContainAny(t, {"500", "502", "503", "504", "bad gateway", "service unavailable", "internal server error"}))
        return UnavailableSentence;
    // Empty text ends here too, unless the offline flag, status or failure code decided earlier.
    return OtherSentence;
}

} // namespace qh::failure_sentences
