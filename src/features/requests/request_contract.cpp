/*
 * Answers lookups of words and limits by passing them to functions held in one per-process source,
 * so callers need not know where the words come from. install() has to run before real words can
 * be had; until then, and for a function left empty, a lookup gives its fallback: an empty string,
 * nullopt, the caller's own value or "generic".
 */
#include "features/requests/request_contract.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct InstalledRequestContract {
    RequestContract::Source source;
};
const RequestContract::Source &contractSource() { return platform::processInstance<InstalledRequestContract>().source; }
} // namespace

// Replaces the whole set: a function missing from the new source goes back to its fallback and
// does not keep the earlier one.
void RequestContract::install(Source source) {
    platform::processInstance<InstalledRequestContract>().source = std::move(source);
}

QString RequestContract::word(const QString &key, const Json &values) {
    const auto &f = contractSource().word;
    return f ? f(key, values) : QString();
}

QString RequestContract::question(const QString &group, const QString &key, const Json &values) {
    const auto &f = contractSource().question;
    return f ? f(group, key, values) : QString();
}

QString RequestContract::requestKindLabel(const QString &kind) {
    const auto &f = contractSource().requestKindLabel;
    return f ? f(kind) : QString();
}

std::optional<RequestContract::CardWords> RequestContract::cardWords(const QString &kind) {
    const auto &f = contractSource().cardWords;
    return f ? f(kind) : std::nullopt;
}

// The caller's fallback is handed to the source as well, so an installed function can return it
// for a key it lacks.
int RequestContract::limit(const QString &key, int fallback) {
    const auto &f = contractSource().limit;
    return f ? f(key, fallback) : fallback;
}

std::optional<double> RequestContract::bodyMaxPaneShare() {
    const auto &f = contractSource().bodyMaxPaneShare;
    return f ? f() : std::nullopt;
}

QString RequestContract::status(const QString &key) {
    const auto &f = contractSource().status;
    return f ? f(key) : QString();
}

QString RequestContract::platformLabel(const QString &key) {
    const auto &f = contractSource().platformLabel;
    return f ? f(key) : QString();
}

QString RequestContract::interactionCardKey(const QString &kind) {
    const auto &f = contractSource().interactionCardKey;
    return f ? f(kind) : QStringLiteral("generic");
}

QString RequestContract::editorNoun(const QString &kind) {
    const auto &f = contractSource().editorNoun;
    return f ? f(kind) : QString();
}

} // namespace qh
