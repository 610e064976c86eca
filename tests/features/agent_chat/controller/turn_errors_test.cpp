/*
 * Checks how the text of a failed chat turn, together with an optional HTTP status, an offline
 * flag and an optional server code, becomes the one sentence a person reads. The raw text goes
 * through humanizeAgentError, and failureHelp then takes such a sentence with the raw reason and
 * works out what the failure card adds: a detail line, a retry label and whether to move to a new
 * chat. The matching rules overlap, so the result depends on the order in which they are tried,
 * and several rows hold text that fits more than one rule.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/controller/turn_rules.h"

using qh::SearchAgentController;

namespace {

// One row of the sentence table. An empty status means that a number, if there is one, has to be
// found in the text, as in "HTTP 402 Payment Required". The row "Bad request" with status 402 is
// the opposite case, where the text gives no hint.
struct ErrorCase {
    const char *error;
    std::optional<int> status;
    bool offline;
    const char *sentence;
};

// The sentences are compared in full, so a change of wording or punctuation in the rules has to be
// made here as well.
const char *const Credits = "You are out of credits. Top up to keep going.";
const char *const Busy = "The service is busy right now. Please try again in a few minutes.";
const char *const Unreachable = "Unable to reach the server. Check your connection and try again.";
const char *const Dropped = "The connection dropped before the reply finished. Check your internet and try again.";
const char *const TooLong = "The response took too long to arrive. Please try again in a moment.";
const char *const Secure = "Secure connection failed. Please try again in a moment.";
const char *const Unavailable = "The server is temporarily unavailable. Please try again in a few minutes.";
const char *const NoModel = "No model is set up on this computer yet. Set QUARNHOLD_MODEL_BASE_URL to an OpenAI-compatible endpoint and "
                            "QUARNHOLD_MODEL to one of its models (or write them into the server's model.json, see the README), then try again.";
const char *const KeyRefused = "The model endpoint refused the API key. Check the key, then try again.";
const char *const Other = "Something went wrong on our side. Please try again in a few moments.";

// Being offline wins over the text: "anything at all" would otherwise fall through to Other. The
// 402 rows vary the spelling ("HTTP 402", "status code: 402", "http=402") because the number is
// looked for in text from different sources.
TEST(TurnErrors, EachErrorGetsTheSentenceOfItsFirstMatchingRule) {
    const ErrorCase cases[] = {
        {"anything at all", std::nullopt, true, "You're offline. Check your internet connection and try again."},
        {"HTTP 402 Payment Required", std::nullopt, false, Credits},
        {"request failed, status code: 402", std::nullopt, false, Credits},
        {"http=402", std::nullopt, false, Credits},
        {"Bad request", 402, false, Credits},
        {"insufficient_credits for this model", std::nullopt, false, Credits},
        {"InsufficientCreditsException", std::nullopt, false, Credits},
        // 4020 is not 402, and nothing else matches.
        {"status 4020", std::nullopt, false, Other},
        {"HTTP 429 Too Many Requests", std::nullopt, false, Busy},
        {"Rate limit reached", std::nullopt, false, Busy},
        {"SocketException: Connection refused", std::nullopt, false, Unreachable},
        // Rule 4 comes before rule 5.
        {"Connection closed before full header was received", std::nullopt, false, Unreachable},
        {"Failed host lookup: 'api.example'", std::nullopt, false, Unreachable},
        {"Network error while reading", std::nullopt, false, Dropped},
        {"Software caused connection abort", std::nullopt, false, Dropped},
        {"TimeoutException after 0:00:30", std::nullopt, false, TooLong},
        {"Deadline exceeded", std::nullopt, false, TooLong},
        {"HandshakeException: bad record", std::nullopt, false, Secure},
        {"CERTIFICATE_VERIFY_FAILED", std::nullopt, false, Secure},
        // A plain substring test: 1500 holds "500".
        {"waited 1500 ms for the tool", std::nullopt, false, Unavailable},
        {"502 Bad Gateway", std::nullopt, false, Unavailable},
        {"the model said no", std::nullopt, false, Other},
        // The server's own words for a computer with no model; a 503 in the text does not hide them.
        {"No model is set up on this computer. Set QUARNHOLD_MODEL_BASE_URL ...", std::nullopt, false, NoModel},
        {"HTTP 503: No model endpoint is set up on this computer.", std::nullopt, false, NoModel},
        {"", std::nullopt, false, Other},
        // A refused key is the person's to check, not "our side"; credits still come first.
        {"The model endpoint at h refused the request (401). It said: Incorrect API key provided. Check the API key (K or the keychain).",
         std::nullopt, false, KeyRefused},
        {"Unauthorized", 401, false, KeyRefused},
        {"invalid_api_key", std::nullopt, false, KeyRefused},
        {"HTTP 402: the API key has no credits", std::nullopt, false, Credits},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed error text tells which
    // row failed.
    for (const ErrorCase &c : cases) {
        // The offline flag comes before the status here, the reverse of the order in ErrorCase.
        // With literal arguments a swap could still compile, since int converts to bool and bool
        // to an optional int.
        EXPECT_EQ(qh::turn_rules::humanizeAgentError(QString::fromUtf8(c.error), c.offline, c.status),
                  QString::fromUtf8(c.sentence))
            << c.error;
    }
}

// The sentence passed in is Other for each row, so differences in the help come from the reason
// and the code alone.
TEST(TurnErrors, TheCardShowsTheEndpointsReasonAndOffersWhatWouldHelp) {
    struct Case {
        const char *reason;
        // Empty for a server that sends no code. The wording then decides: "Incorrect API key
        // provided" gets the same retry label as a reason that comes with the code "auth".
        std::optional<QString> code;
        const char *detail;
        const char *retry;
        // True for the conversation that outgrew the context window, where the retry label also
        // changes to name a new chat.
        bool newChat;
    } cases[] = {
        {"The model endpoint at h refused the request (HTTP 401). Check the API key (K or the keychain).", QStringLiteral("auth"),
         "The model endpoint at h refused the request (HTTP 401). Check the API key (K or the keychain).",
         "Try again after checking the key", false},
        // Only the words, as a server without codes would send them.
        {"Incorrect API key provided", std::nullopt, "Incorrect API key provided", "Try again after checking the key", false},
        {"The conversation is too long for the model's context window: maximum context length is 8192 tokens",
         QStringLiteral("invalid_input"),
         "The conversation is too long for the model's context window: maximum context length is 8192 tokens",
         "Start a new chat with this message", true},
        {"The model endpoint failed (500): boom", QStringLiteral("transient"), "The model endpoint failed (500): boom", "Try again", false},
        // A reason that is the sentence itself adds nothing under it.
        {Other, std::nullopt, "", "Try again", false},
        {"", std::nullopt, "", "Try again", false},
    };
    for (const Case &c : cases) {
        const auto help = qh::turn_rules::failureHelp(Other, QString::fromUtf8(c.reason), c.code);
        EXPECT_EQ(help.detail, QString::fromUtf8(c.detail)) << c.reason;
        EXPECT_EQ(help.retryLabel, QString::fromUtf8(c.retry)) << c.reason;
        EXPECT_EQ(help.newChat, c.newChat) << c.reason;
    }
    // The server's own words for a provider out of funds name the status the sentence table reads.
    EXPECT_EQ(qh::turn_rules::humanizeAgentError("The model provider at h has no funds left on this account (HTTP 402)."), Credits);
}

// Both calls pass the same text and no status, so the code is the one thing that can turn Other
// into KeyRefused.
TEST(TurnErrors, TheServersAuthCodeAloneSaysTheKeyWasRefused) {
    EXPECT_EQ(qh::turn_rules::humanizeAgentError("The model endpoint refused the request.", false, std::nullopt, QStringLiteral("auth")),
              KeyRefused);
    // The code "transient" does not pick a sentence here: the text matches no rule, so the
    // fallback stands.
    EXPECT_EQ(qh::turn_rules::humanizeAgentError("The model endpoint refused the request.", false, std::nullopt, QStringLiteral("transient")),
              Other);
}

// A 504 passed as the status does not lead to Unavailable; the word "timeout" in the text picks
// TooLong.
TEST(TurnErrors, AStatusOtherThan402IsJudgedByTheTextAlone) {
    EXPECT_EQ(qh::turn_rules::humanizeAgentError("gateway timeout", false, 504), TooLong);
    // Neither a 500 nor the bare word "payment" means the credits are gone.
    EXPECT_FALSE(qh::turn_rules::isOutOfCredits(500, "payment ok"));
}

} // namespace
