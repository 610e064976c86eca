#include "services/agent/loop/outside_words.h"
#include "platform/json_fields.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

namespace {

const QStringList &nameFragments() {
    static const QStringList fragments = Contract::taintNameFragments();
    return fragments;
}

const std::string &flagKey() {
    static const std::string key = [] {
        const QString flag = Contract::taintResultFlag();
        return toStd(flag.isEmpty() ? QStringLiteral("untrusted") : flag);
    }();
    return key;
}

} // namespace

const QSet<QString> &kOutsideWordTools() {
    static const QSet<QString> tools = [] {
        QSet<QString> names = Contract::taintTools();
        for (const char *own : {"fetch_page", "browse", "whatsapp", "inspect_media", "install_from_url"})
            names.insert(QString::fromLatin1(own));
        return names;
    }();
    return tools;
}

bool bringsOutsideWords(const QString &toolName, const Json &result) {
    if (kOutsideWordTools().contains(toolName)) return true;
    const QString lower = toolName.toLower();
    for (const QString &fragment : nameFragments())
        if (!fragment.isEmpty() && lower.contains(fragment)) return true;
    // Only the boolean true counts: a string "true" is the tool's data, not its flag.
    if (json::isTrue(result, flagKey())) return true;
    for (const char *inner : {"data", "result", "output"})
        if (json::isTrue(json::path(result, {inner, flagKey()}))) return true;
    return false;
}

} // namespace qh
