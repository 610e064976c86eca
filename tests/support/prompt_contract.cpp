/*
 * Checks what a request to the model says against a PromptContract and words each difference for a
 * test's output. linesOf() and toolNames() reduce the JSON to plain messages and names, giving
 * empty lists where the shape is wrong. breaches() compares these with the contract, and an empty
 * result means it is met. meets() turns that into a GoogleTest result for one request, while
 * someMeets() looks for one good request among many and uses recognises() to leave out prompts of
 * another kind.
 */
#include "prompt_contract.h"

namespace qh::test {

namespace {

struct Line {
    QString role;
    QString text;
};

// A message's content: plain text, or the text parts of a list of parts.
QString contentOf(const Json &message) {
    const auto content = message.find("content");
    // Missing content, or content that is neither text nor a list, counts as empty text, so the
    // message still keeps its place in the order.
    if (content == message.end()) return {};
    if (content->is_string()) return QString::fromStdString(content->get<std::string>());
    QStringList parts;
    if (content->is_array())
        for (const Json &part : *content)
            if (part.is_object() && part.value("type", std::string()) == "text")
                parts << QString::fromStdString(part.value("text", std::string()));
    // Parts are joined by a line break, so "a" and "b" become "a\nb" and a search for "ab" finds
    // nothing.
    return parts.join(u'\n');
}

QList<Line> linesOf(const Json &request) {
    QList<Line> out;
    // The key is checked first because [] on a constant JSON object must not be given a missing
    // one.
    if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return out;
    for (const Json &m : request["messages"])
        if (m.is_object()) out.append({QString::fromStdString(m.value("role", std::string())), contentOf(m)});
    return out;
}

QStringList toolNames(const Json &request) {
    QStringList out;
    if (!request.is_object() || !request.contains("tools") || !request["tools"].is_array()) return out;
    for (const Json &t : request["tools"]) {
        // Both forms of a tool are read: {"function": {"name": "x"}} and the flat {"name": "x"}.
        const Json *named = t.contains("function") ? &t["function"] : &t;
        if (named->is_object() && named->contains("name") && (*named)["name"].is_string())
            out << QString::fromStdString((*named)["name"].get<std::string>());
    }
    return out;
}

} // namespace

bool PromptContract::recognises(const Json &request) const {
    // A contract without such words takes every request for its own.
    if (recognisedBy.isEmpty()) return true;
    for (const Line &l : linesOf(request))
        if (l.role == u"system" && l.text.contains(recognisedBy)) return true;
    return false;
}

QStringList PromptContract::breaches(const Json &request) const {
    QStringList out;
    const QString name = kind.isEmpty() ? QStringLiteral("prompt") : kind;
    const QList<Line> lines = linesOf(request);
    // Returned alone, as every other demand would only fail for the same reason.
    if (lines.isEmpty()) return {name + QStringLiteral(": the request holds no messages")};
    // Gives the index of the first message in [from, to) that holds the text, or -1. An empty role
    // stands for any role.
    const auto anyHas = [&](const QString &text, qsizetype from, qsizetype to, const QString &role) {
        for (qsizetype i = from; i < to; ++i)
            if ((role.isEmpty() || lines[i].role == role) && lines[i].text.contains(text)) return i;
        return qsizetype(-1);
    };
    for (const QString &words : fromPerson)
        if (anyHas(words, 0, lines.size(), QStringLiteral("user")) < 0)
            out << name + QStringLiteral(": no message of the person holds \"%1\"").arg(words);
    // With system, user "A", assistant "B", user "C", only the first three are searched. Expecting
    // A then B finds 1 and 2; expecting B then A finds B at 2, leaves nothing to search for A, and
    // reports A.
    qsizetype next = 0;
    for (const QString &turn : earlier) {
        qsizetype at = next;
        // The history is the turns, not the instructions above them.
        while ((at = anyHas(turn, at, lines.size() - 1, {})) >= 0 && lines[at].role == u"system") ++at;
        if (at < 0) {
            out << name + QStringLiteral(": the history lacks \"%1\" (in order, before the last message)").arg(turn);
            // next stays where it was, so one missing turn does not make the later ones fail as
            // well.
            continue;
        }
        // Moving past the match means a text expected twice needs two messages.
        next = at + 1;
    }
    for (const QString &text : carries)
        if (anyHas(text, 0, lines.size(), {}) < 0) out << name + QStringLiteral(": no message holds \"%1\"").arg(text);
    // System messages count here too, as they do for carries.
    for (const QString &text : never)
        if (anyHas(text, 0, lines.size(), {}) >= 0) out << name + QStringLiteral(": a message holds \"%1\"").arg(text);
    const QStringList offered = toolNames(request);
    // Tool names must match in full, unlike the texts above, which may be part of a message.
    for (const QString &tool : tools)
        if (!offered.contains(tool)) out << name + QStringLiteral(": the tool %1 is not offered").arg(tool);
    return out;
}

QStringList promptMessages(const Json &request) {
    QStringList out;
    // Long messages are cut to 300 characters to keep a failure readable.
    for (const Line &l : linesOf(request)) out << l.role + QStringLiteral(": ") + l.text.left(300);
    return out;
}

::testing::AssertionResult meets(const Json &request, const PromptContract &contract) {
    const QStringList missing = contract.breaches(request);
    if (missing.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << missing.join(u'\n').toStdString() << "\nThe messages:\n"
                                         << promptMessages(request).join(u'\n').toStdString();
}

::testing::AssertionResult meets(const RecordedRequest &request, const PromptContract &contract) {
    return meets(request.json(), contract);
}

::testing::AssertionResult someMeets(const QList<RecordedRequest> &requests, const PromptContract &contract) {
    // The nearest miss is the one worth reading.
    const RecordedRequest *nearest = nullptr;
    qsizetype fewest = 0;
    for (const RecordedRequest &r : requests) {
        const Json body = r.json();
        if (!contract.recognises(body)) continue;
        const qsizetype missing = contract.breaches(body).size();
        if (missing == 0) return ::testing::AssertionSuccess();
        // Only a strictly smaller number replaces the nearest, so the earliest of equals is kept.
        // fewest has no meaning until nearest is set.
        if (!nearest || missing < fewest) nearest = &r, fewest = missing;
    }
    // No request was recognised at all, which is a different failure from a recognised prompt with
    // something missing.
    if (!nearest)
        return ::testing::AssertionFailure() << contract.kind.toStdString() << ": the model was never sent such a prompt ("
                                             << requests.size() << " requests)";
    // Checked once more to get the full message, with the breaches and the messages that were
    // sent.
    return meets(*nearest, contract);
}

} // namespace qh::test
