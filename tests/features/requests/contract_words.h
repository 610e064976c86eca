#pragma once
#include "features/requests/request_contract.h"
#include "services/agent/runs/contract_tables.h"

namespace qh::test {

// The contract tables as start-up installs them for the requests.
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
    RequestContract::install(std::move(s));
}

} // namespace qh::test
