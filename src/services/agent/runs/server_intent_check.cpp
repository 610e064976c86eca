#include "services/agent/runs/server_intent_check.h"
#include <QDebug>
#include <QUrl>
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/tools/web_client.h"

namespace qh {

ServerIntentCheck::ServerIntentCheck() : _client(std::make_unique<WebClient>(false)) {}

ServerIntentCheck::~ServerIntentCheck() = default;

Json ServerIntentCheck::body(const QStringList &messages, const QString &summary, const QString &target) {
    const int maxMessages = Contract::intentMaxMessages();
    const int maxChars = Contract::intentMaxMessageChars();
    const int maxAction = Contract::intentMaxActionChars();
    Json sent = Json::array();
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - maxMessages); i < messages.size(); ++i) {
        sent.push_back(messages[i].left(maxChars).toStdString());
    }
    Json action = {{"class", "C"}, {"summary", summary.left(maxAction).toStdString()}};
    if (!target.trimmed().isEmpty()) action["target"] = target.left(maxAction).toStdString();
    return Json{{"messages", std::move(sent)}, {"action", std::move(action)}};
}

QCoro::Task<bool> ServerIntentCheck::covers(QStringList messages, QString actionText) {
    co_return co_await ask(std::move(messages), std::move(actionText), QString());
}

QCoro::Task<bool> ServerIntentCheck::coversFacts(QStringList messages, ApprovalFacts facts) {
    co_return co_await ask(std::move(messages), facts.what, facts.target);
}

QCoro::Task<bool> ServerIntentCheck::ask(QStringList messages, QString summary, QString target) {
    if (messages.isEmpty()) co_return false;
    try {
        const QUrl url(_client->serverBase() + Contract::intentEndpoint());
        auto post = _client->postJson(url, body(messages, summary, target));
        const auto response = co_await platform::withTimeout(std::move(post), Contract::intentTimeout());
        if (!response || response->status != 200) co_return false;
        const Json answer = parseJson(response->body);
        co_return answer.is_object() && json::isTrue(answer, "covered");
    } catch (const std::exception &e) {
        qDebug().noquote() << "[intent-check] failed:" << e.what();
        co_return false;
    }
}

} // namespace qh
