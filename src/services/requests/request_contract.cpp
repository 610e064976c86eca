/*
 * Answers each lookup of request words and limits by forwarding it to the matching function of the
 * Source held in the registry. The Source is looked up again on every call, so one registered
 * later takes effect without a restart. A function that is not set yields a neutral result: empty
 * text, no value, the caller's fallback or "generic".
 */
#include "services/requests/request_contract.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {
// The registered source, or one with nothing in it.
std::shared_ptr<const RequestContract::Source> contractSource() {
    if (auto registered = platform::Registry::instance().tryFind<RequestContract::Source>()) return registered;
    // One shared empty Source stands in when none is registered, so the lookups can dereference
    // the result without a null check.
    static const auto none = std::make_shared<const RequestContract::Source>();
    return none;
}
} // namespace

QString RequestContract::word(const QString &key, const Json &values) {
    // f is a reference into the Source, so the local shared pointer must outlive the call. The
    // lookups below hold it for the same reason.
    const auto source = contractSource();
    const auto &f = source->word;
    return f ? f(key, values) : QString();
}

QString RequestContract::question(const QString &group, const QString &key, const Json &values) {
    const auto source = contractSource();
    const auto &f = source->question;
    return f ? f(group, key, values) : QString();
}

QString RequestContract::requestKindLabel(const QString &kind) {
    const auto source = contractSource();
    const auto &f = source->requestKindLabel;
    return f ? f(kind) : QString();
}

std::optional<RequestContract::CardWords> RequestContract::cardWords(const QString &kind) {
    const auto source = contractSource();
    const auto &f = source->cardWords;
    // No value, unlike a pair of empty labels, tells callers to try a more general key.
    return f ? f(kind) : std::nullopt;
}

int RequestContract::limit(const QString &key, int fallback) {
    const auto source = contractSource();
    const auto &f = source->limit;
    // The fallback is also handed to the registered function, which decides when to use it.
    return f ? f(key, fallback) : fallback;
}

std::optional<double> RequestContract::bodyMaxPaneShare() {
    const auto source = contractSource();
    const auto &f = source->bodyMaxPaneShare;
    return f ? f() : std::nullopt;
}

QString RequestContract::status(const QString &key) {
    const auto source = contractSource();
    const auto &f = source->status;
    return f ? f(key) : QString();
}

QString RequestContract::platformLabel(const QString &key) {
    const auto source = contractSource();
    const auto &f = source->platformLabel;
    return f ? f(key) : QString();
}

QString RequestContract::interactionCardKey(const QString &kind) {
    const auto source = contractSource();
    const auto &f = source->interactionCardKey;
    return f ? f(kind) : QStringLiteral("generic");
}

QString RequestContract::editorNoun(const QString &kind) {
    const auto source = contractSource();
    const auto &f = source->editorNoun;
    return f ? f(kind) : QString();
}

} // namespace qh
