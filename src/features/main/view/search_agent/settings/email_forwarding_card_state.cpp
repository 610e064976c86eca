/*
 * Fetches the email forwarding status and turns each HTTP reply into either a decoded result or
 * one line of error text. _load sends the call through the replaceable request function, answerOf
 * sorts the reply, and the outcome lands in _status and _loadError before changed is emitted. The
 * getters read those fields, so QML sees a new state only at that signal.
 */
#include "features/main/view/search_agent/settings/email_forwarding_card_state.h"

#include <QPointer>
#include "base/api/api_request.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"

namespace qh {

EmailForwardingCardState::EmailForwardingCardState(QObject *parent) : QObject(parent) {
    request = [](QByteArray method, QString path) -> QCoro::Task<std::pair<int, QByteArray>> {
        const QUrl url = ApiRequest::url(ApiClient::baseUrl(), path);
        auto sending = ApiRequest::send(std::move(method), url, std::nullopt, std::chrono::seconds(30));
        const ApiRequest::Response response = co_await std::move(sending);
        co_return std::pair{response.status, response.body};
    };
}

bool EmailForwardingCardState::hasAddress() const { return !json::text(_status, "address").isEmpty(); }

EmailForwardingCardState::Answer EmailForwardingCardState::answerOf(int status, const QByteArray &body) {
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    const Json value = decoded.is_discarded() ? Json() : decoded;
    // A body that is not JSON was turned into null above, so an empty 204 reply gives a null
    // result with no error, and _load then leaves _status as it was.
    if (status >= 200 && status < 300) return {value, {}};
    if (status == 401) return {std::nullopt, QStringLiteral("Sign in to set up email forwarding.")};
    if (value.is_object()) {
        for (const char *key : {"statusMessage", "detail", "message"}) {
            const Json *v = json::member(value, key);
            if (v && v->is_string()) {
                // Server text is shown only at 1 to 240 characters; a longer one falls through to
                // the next key, then to the general message.
                const QString text = QString::fromStdString(v->get<std::string>());
                if (!text.isEmpty() && text.size() <= 240) return {std::nullopt, text};
            }
        }
    }
    return {std::nullopt, QStringLiteral("Something went wrong. Please try again.")};
}

void EmailForwardingCardState::load() { platform::fireAndForget(_load(), QStringLiteral("[email-forwarding]")); }

QCoro::Task<> EmailForwardingCardState::_load() {
    QPointer<EmailForwardingCardState> self(this);
    _loading = true;
    emit changed();
    Answer answer;
    try {
        auto asking = request("GET", QStringLiteral("/api/v1/asks/email/status"));
        const auto [status, body] = co_await std::move(asking);
        answer = answerOf(status, body);
    } catch (const std::exception &) {
        answer.error = QStringLiteral("Couldn't reach Quarnhold. Check your connection and try again.");
    }
    // The object may be destroyed during the await, so no member may be touched before this check.
    if (!self) co_return;
    self->_loading = false;
    self->_loadError = answer.error;
    if (answer.result && answer.result->is_object()) {
        const Json *inner = json::member(*answer.result, "status");
        // Both {"status": {"address": "x"}} and {"address": "x"} end up as address "x". Keys are
        // merged in, so one absent from this reply keeps its earlier value.
        const Json &source = inner && inner->is_object() ? *inner : *answer.result;
        for (auto it = source.begin(); it != source.end(); ++it) self->_status[it.key()] = it.value();
    }
    emit self->changed();
}

} // namespace qh
