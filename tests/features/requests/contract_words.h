#pragma once
#include "services/requests/request_contract.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/contract_tables.h"

namespace qh::test {

// The contract tables as start-up registers them for the requests, in place of any other
// source, until the test ends (the test main clears the registry).
inline void installContractWords() {
    RequestContract::Source s;
    s.word = [](const QString &k, const Json &v) { return Contract::word(k, v); };
    s.question = [](const QString &g, const QString &k, const Json &v) { return Contract::question(g, k, v); };
    s.requestKindLabel = &Contract::requestKindLabel;
    s.cardWords = [](const QString &kind) -> std::optional<RequestContract::CardWords> {
        const auto w = Contract::cardWords(kind);
        if (!w) return std::nullopt;
        return RequestContract::CardWords{w->yes, w->no};
    };
    s.limit = &Contract::limit;
    s.bodyMaxPaneShare = &Contract::limitValue;
    s.status = [](const QString &k) { return Contract::status(k).label; };
    s.platformLabel = &Contract::platformLabel;
    s.interactionCardKey = &Contract::interactionCardKey;
    s.editorNoun = &Contract::editorNoun;
    platform::Registry &registry = platform::Registry::instance();
    registry.remove<RequestContract::Source>({}, /*force=*/true);
    registry.put(std::make_shared<RequestContract::Source>(std::move(s)), {.permanent = true});
}

} // namespace qh::test
