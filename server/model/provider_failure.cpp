/*
 * Sorts a failed model call into a small set of codes and builds the texts that report it. A
 * refused HTTP answer goes through ofStatus() and an error object met inside a stream through
 * ofStreamError(), which hands over to ofStatus() when the object carries an HTTP status; silence,
 * lost connections and overlong calls have small builders of their own. These paths meet in of(),
 * which scrubs the key from both texts and names the provider, while notConfigured() has no
 * settings and fills the fields itself. The code then decides retryable(), and the result goes out
 * as an HTTP reply() or as a stream event().
 */
#include "server/model/provider_failure.h"

#include <QRegularExpression>
#include "platform/json_fields.h"
#include "server/model/model_settings.h"

namespace qh::server {

namespace {

// A code missing from this list, such as "auth" or "invalid_input", counts as final, so a new code
// is retried only once it is added here.
bool retryableCode(const QString &code) {
    static const QStringList retryable = {
        QStringLiteral("transient"),    QStringLiteral("rate_limited"), QStringLiteral("timeout"),
        QStringLiteral("provider_funds"), QStringLiteral("credits"),    QStringLiteral("node_offline"),
        QStringLiteral("editor_unavailable")};
    return retryable.contains(code);
}

// Plain substring search without regard to case: "Invalid API key" is found by "invalid api key",
// also in the middle of a sentence.
bool mentionsAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
    return false;
}

// Providers word a prompt over the model's window in many ways; these cover the common servers.
bool saysContextTooLong(const QString &text) {
    // Short stems cover longer codes: "exceed_context" also finds "exceed_context_size_error".
    return mentionsAny(text, {"context_length_exceeded", "context length", "context window", "context size",
                              "maximum context", "exceed_context", "too many tokens", "prompt is too long",
                              "input is too long", "reduce the length"});
}

bool saysUnknownModel(const QString &text) {
    // "not found" and "does not exist" are too general alone, so they count only beside the word
    // "model": "The model x does not exist" matches, "File not found" does not.
    return mentionsAny(text, {"model_not_found", "unknown model", "no such model", "invalid model"})
           || (text.contains(QLatin1String("model"), Qt::CaseInsensitive)
               && mentionsAny(text, {"not found", "does not exist"}));
}

// A key the endpoint refused, as providers word it inside a stream.
bool saysKeyRefused(const QString &text) {
    // Only ofStreamError() needs these words; ofStatus() goes by 401 and 403.
    return mentionsAny(text, {"invalid_api_key", "incorrect api key", "invalid api key", "authentication_error",
                              "invalid_authentication", "unauthorized"});
}

// The endpoint's own words go with it ("Incorrect API key provided…"): they say which key and why.
ProviderFailure keyRefused(const QString &at, const QString &status, const QString &text, const ModelSettings &settings) {
    // The leading space belongs to the inserted text, so without any words the message reads
    // "(HTTP 401). Check the API key" with a single space.
    const QString said = text.isEmpty() ? QString() : QStringLiteral(" It said: ") + text;
    // All four values go in with one arg() call, which fills the places in a single pass, so a
    // "%1" inside the endpoint's own words is left as it stands.
    return ProviderFailure::of(
        QStringLiteral("auth"),
        QStringLiteral("The model endpoint at %1 refused the request (%2).%3 Check the API key (%4 or the keychain).")
            .arg(at, status, said, QString::fromLatin1(ModelSettings::ApiKeyVariable)),
        QStringLiteral("The model endpoint refused the API key (%1).").arg(status), settings);
}

bool saysContentPolicy(const QString &text) {
    return mentionsAny(text, {"content_policy", "content_filter", "content policy", "content management policy"});
}

// The lead comes without its full stop: "timed out (504)" becomes "timed out (504)." or "timed out
// (504): " and the provider's words. Callers fill the lead's places first, so percent signs in
// those words are never taken for places.
QString withText(const QString &lead, const QString &text) { return text.isEmpty() ? lead + u'.' : lead + QStringLiteral(": ") + text; }

// Takes only the number form of Retry-After: "30" gives 30 and "0" gives 0, while an empty header,
// a negative number or an HTTP date gives none.
std::optional<qint64> wholeSecondsOf(const QByteArray &header) {
    bool ok = false;
    const qint64 seconds = QString::fromLatin1(header).trimmed().toLongLong(&ok);
    return ok && seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
}

// The retryable status the app's client waits on for a provider's status, or 0.
int proxyStatusFor(int status) {
    // 408, 500 and 529 are translated and the other listed ones pass unchanged. A status such as
    // 501 gives 0 although ofStatus() codes it "transient": it is then reported in the stream's
    // event, still marked retryable.
    switch (status) {
    case 429: return 429;
    case 408: return 504;
    case 500: return 502;
    case 529: return 503;
    case 502: case 503: case 504: case 520: case 521: case 522: case 523: case 524: return status;
    default: return 0;
    }
}

} // namespace

// Worked out from the code at each call, so the flag and the code cannot disagree.
bool ProviderFailure::retryable() const { return retryableCode(code); }

// provider is left out when empty, as after notConfigured(). A wait of 0 seconds is still written,
// because the optional is tested and not its number.
Json ProviderFailure::failureJson() const {
    Json f{{"code", toStd(code)}, {"retryable", retryable()}, {"message", toStd(failureMessage)}};
    if (!provider.isEmpty()) f["provider"] = toStd(provider);
    if (retryAfterSec) f["retryAfterSec"] = *retryAfterSec;
    return f;
}

// The outer message is the full text for the person; the one inside "failure" is the shorter
// failureMessage.
Json ProviderFailure::event() const {
    return Json{{"type", "error"}, {"message", toStd(message)}, {"failure", failureJson()}};
}

// proxyStatus becomes the HTTP status here, so this is for failures where it is not 0; the others
// go out through event().
Reply ProviderFailure::reply() const {
    Reply r = Reply::json(proxyStatus, Json{{"detail", toStd(message)}, {"failure", failureJson()}});
    if (retryAfterSec) r.withHeader("Retry-After", QByteArray::number(*retryAfterSec));
    return r;
}

// Both texts may quote the endpoint, so both are scrubbed. proxyStatus stays 0 and retryAfterSec
// stays empty until a caller sets them.
ProviderFailure ProviderFailure::of(QString code, QString message, QString failureMessage, const ModelSettings &settings) {
    ProviderFailure f;
    f.code = std::move(code);
    f.message = settings.scrub(std::move(message));
    f.failureMessage = settings.scrub(std::move(failureMessage));
    f.provider = settings.providerName();
    return f;
}

QString ProviderFailure::providerText(const QByteArray &body, const ModelSettings &settings) {
    const Json parsed = parseJson(body);
    QString text;
    if (parsed.is_object()) {
        // Each later place is tried only while the text is still empty: {"error": {"message":
        // "a"}, "detail": "b"} gives "a".
        const Json *error = json::member(parsed, "error");
        if (error && error->is_object()) text = json::string(*error, "message");
        else if (error && error->is_string()) text = json::string(error);
        if (text.isEmpty()) text = json::string(parsed, "message");
        if (text.isEmpty()) text = json::text(json::present(parsed, "detail"));
    }
    // Valid JSON that is not an object is shown as text itself. An object with none of the known
    // fields leaves the text empty, and withText() then ends the lead with a full stop.
    if (text.isEmpty() && !parsed.is_discarded() && !parsed.is_object()) text = json::text(&parsed);
    // A body that is not JSON, such as an HTML error page, is quoted raw; 4096 bytes are plenty
    // for the 300 characters kept below.
    if (text.isEmpty() && parsed.is_discarded()) text = QString::fromUtf8(body.left(4096));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // The key is scrubbed before the cut: a key lying across the limit would otherwise be left in
    // part and no longer be recognised.
    text = settings.scrub(text.replace(space, QStringLiteral(" ")).trimmed());
    // 299 characters and the ellipsis make 300.
    if (text.size() > 300) text = text.left(299) + u'…';
    return text;
}

// The order of the branches decides the code. 401, 403, 429 and 402 speak for themselves; below
// 500 the wording then comes before the bare status, so a 400 that says "maximum context length"
// is reported as a conversation that is too long and not as a plain rejection. From 500 up the
// wording is not consulted.
ProviderFailure ProviderFailure::ofStatus(int status, const QByteArray &body, const QByteArray &retryAfter,
                                          const ModelSettings &settings, const QString &model) {
    const QString text = providerText(body, settings);
    const QString at = settings.providerName();
    const QString n = QString::number(status);
    ProviderFailure f;
    if (status == 401 || status == 403) {
        f = keyRefused(at, QStringLiteral("HTTP ") + n, text, settings);
    } else if (status == 429) {
        f = of(QStringLiteral("rate_limited"), withText(QStringLiteral("The model endpoint at %1 is rate limiting calls").arg(at), text),
               QStringLiteral("The model endpoint is rate limiting calls."), settings);
        f.retryAfterSec = wholeSecondsOf(retryAfter);
    } else if (status == 402) {
        f = of(QStringLiteral("provider_funds"), withText(QStringLiteral("The model provider at %1 has no funds left on this account (HTTP 402)").arg(at), text),
               QStringLiteral("The model provider's account has no funds left."), settings);
    } else if (status < 500 && saysContextTooLong(text)) {
        f = of(QStringLiteral("invalid_input"), withText(QStringLiteral("The conversation is too long for the model's context window"), text),
               QStringLiteral("The conversation is too long for the model's context window."), settings);
    } else if (status < 500 && saysContentPolicy(text)) {
        f = of(QStringLiteral("content_policy"), withText(QStringLiteral("The model provider refused the request under its content policy"), text),
               QStringLiteral("The model provider refused the request under its content policy."), settings);
    } else if (status == 404 || (status < 500 && saysUnknownModel(text))) {
        // A 404 lands here whatever its text says, unless the text spoke of the context or the
        // content policy.
        f = of(QStringLiteral("model_unavailable"),
               withText(QStringLiteral("The model endpoint at %1 does not serve the model \"%2\" (%3)").arg(at, model, n), text),
               QStringLiteral("The model \"%1\" is not available at the endpoint.").arg(model), settings);
    } else if (status == 400 || status == 413 || status == 422) {
        f = of(QStringLiteral("invalid_input"), withText(QStringLiteral("The model endpoint rejected the request (%1)").arg(n), text),
               QStringLiteral("The model endpoint rejected the request (%1).").arg(n), settings);
    } else if (status == 408 || status == 504 || status == 524) {
        // 504 and 524 have to be caught before the next branch, which would code them "transient".
        f = of(QStringLiteral("timeout"), withText(QStringLiteral("The model endpoint at %1 timed out (%2)").arg(at, n), text),
               QStringLiteral("The model endpoint timed out (%1).").arg(n), settings);
    } else if (status >= 500) {
        f = of(QStringLiteral("transient"), withText(QStringLiteral("The model endpoint at %1 failed (%2)").arg(at, n), text),
               QStringLiteral("The model endpoint failed (%1).").arg(n), settings);
    } else {
        // What is left lies below 500, such as 302 or 409; "unknown" is not retryable.
        f = of(QStringLiteral("unknown"), withText(QStringLiteral("The model endpoint at %1 answered %2").arg(at, n), text),
               QStringLiteral("The model call failed at the endpoint (%1).").arg(n), settings);
    }
    // Follows from the raw status and not from the code: 500 gives 502, 400 gives 0.
    f.proxyStatus = proxyStatusFor(status);
    // The app's client waits as long as the endpoint asks before it tries again.
    if (f.proxyStatus && !f.retryAfterSec) f.retryAfterSec = wholeSecondsOf(retryAfter);
    return f;
}

ProviderFailure ProviderFailure::ofStreamError(const Json &error, const ModelSettings &settings, const QString &model) {
    // Wrapped in an "error" member again, so that providerText() finds the words whether the error
    // is an object or a bare string.
    const QString text = providerText(dumpJson(Json{{"error", error}}), settings);
    // Some providers put the HTTP status they would have sent in "code" or "status".
    const std::optional<qint64> status = json::optInt(json::firstPresent(error, {"code", "status"}));
    if (status && *status >= 400 && *status < 600) {
        ProviderFailure f = ofStatus(int(*status), dumpJson(Json{{"error", error}}), {}, settings, model);
        // An error inside the stream is reported by event(), so the retry status that ofStatus()
        // chose, such as 429, is taken back while its code "rate_limited" stays.
        f.proxyStatus = 0;
        return f;
    }
    // Code and type are searched as one text. With neither present it is a single space, hence the
    // trimmed() test below.
    const QString code = json::scalarText(json::member(error, "code")) + u' ' + json::scalarText(json::member(error, "type"));
    if (saysKeyRefused(text) || saysKeyRefused(code))
        return keyRefused(settings.providerName(), code.trimmed().isEmpty() ? QStringLiteral("key refused") : code.trimmed(), text, settings);
    if (saysContextTooLong(text) || saysContextTooLong(code))
        return of(QStringLiteral("invalid_input"), withText(QStringLiteral("The conversation is too long for the model's context window"), text),
                  QStringLiteral("The conversation is too long for the model's context window."), settings);
    if (saysContentPolicy(text) || saysContentPolicy(code))
        return of(QStringLiteral("content_policy"), withText(QStringLiteral("The model provider refused the request under its content policy"), text),
                  QStringLiteral("The model provider refused the request under its content policy."), settings);
    // Unlike the "unknown" of ofStatus(), an unrecognised stream error is "transient" and so may
    // be retried.
    return of(QStringLiteral("transient"), withText(QStringLiteral("The model endpoint reported an error"), text),
              QStringLiteral("The model endpoint reported an error."), settings);
}

// The person reads the problem as the settings worded it. "model_unavailable" is not retryable,
// since trying again cannot help until the settings change.
ProviderFailure ProviderFailure::notConfigured(const QString &problem) {
    ProviderFailure f;
    f.code = QStringLiteral("model_unavailable");
    f.message = problem;
    f.failureMessage = QStringLiteral("No model endpoint is set up on this computer.");
    return f;
}

// Like the builders after it, this leaves proxyStatus at 0; any other value is the caller's to
// set.
ProviderFailure ProviderFailure::unreachable(const QString &reason, const ModelSettings &settings) {
    return of(QStringLiteral("transient"),
              QStringLiteral("Could not reach the model endpoint at %1 (%2). Is it running?").arg(settings.providerName(), reason),
              QStringLiteral("The model endpoint could not be reached."), settings);
}

// noHead(), stalled() and overTime() share the retryable code "timeout"; only their texts tell a
// missing start, a silence and an overlong reply apart.
ProviderFailure ProviderFailure::noHead(qint64 seconds, const ModelSettings &settings) {
    return of(QStringLiteral("timeout"),
              QStringLiteral("The model endpoint at %1 did not start answering within %2 seconds.").arg(settings.providerName()).arg(seconds),
              QStringLiteral("The model endpoint did not answer in time."), settings);
}

ProviderFailure ProviderFailure::stalled(qint64 seconds, const ModelSettings &settings) {
    return of(QStringLiteral("timeout"),
              QStringLiteral("The model endpoint at %1 sent nothing for %2 seconds.").arg(settings.providerName()).arg(seconds),
              QStringLiteral("The model endpoint stopped responding."), settings);
}

// The reason is appended rather than put in with arg(), and of() scrubs it with the rest.
ProviderFailure ProviderFailure::broken(const QString &reason, const ModelSettings &settings) {
    return of(QStringLiteral("transient"), QStringLiteral("The model endpoint's stream broke: ") + reason,
              QStringLiteral("The model endpoint's stream broke."), settings);
}

ProviderFailure ProviderFailure::overTime(qint64 seconds, const ModelSettings &settings) {
    return of(QStringLiteral("timeout"),
              QStringLiteral("The model endpoint at %1 did not finish its reply within %2 seconds.").arg(settings.providerName()).arg(seconds),
              QStringLiteral("The model call took too long."), settings);
}

} // namespace qh::server
