/*
 * Turns the facts of one action into run, refuse or ask by means of a fixed table with one row per
 * class. decide picks the cell for the mode and then goes through a strict order: refusal,
 * alwaysAsk, a cell that runs, a standing answer, and last the ask itself. askedDeviceVerdict
 * reads the careful column of the same table for a tool named by another device. Beside the table
 * lives a process-wide set of created paths, which noteCreated fills, madeHere searches and
 * forgetCreated empties when a conversation starts.
 */
#include "services/device/approval/approval_policy.h"

#include <QHash>
#include <QSet>
#include <array>

#include "platform/registry/process_instance.h"
#include "services/device/approval/remembered_answers.h"

namespace qh {

namespace {
struct CreatedInConversation {
    QSet<QString> paths;
};
QSet<QString> &createdPaths() { return platform::processInstance<CreatedInConversation>().paths; }
} // namespace

void ApprovalPolicy::noteCreated(const QString &path) {
    // Paths are stored through _norm, and madeHere puts its argument through it too, so both sides
    // compare in one form.
    if (!path.trimmed().isEmpty()) createdPaths().insert(RememberedAnswers::_norm(path));
}

bool ApprovalPolicy::madeHere(const QString &path) {
    const QString n = RememberedAnswers::_norm(path);
    // The added slash keeps siblings apart: with "/a/app" in the set, "/a/app/x" matches and
    // "/a/apple" does not.
    for (const QString &made : createdPaths())
        if (n == made || n.startsWith(made + u'/')) return true;
    return false;
}

void ApprovalPolicy::forgetCreated() { createdPaths().clear(); }

namespace {

constexpr std::optional<RememberKind> kPolicyNoRemember = std::nullopt;

// The verdicts in a row stand in the order careful, auto clean, auto tainted. Position selects the
// row, not the rule text: "5b" sits at index 6. A class put into the middle of the enumeration
// needs its row at the same place, or every later class gets its neighbour's verdicts.
const std::array<ApprovalRow, 15> &policyTable() {
    // Indexed by ApprovalClass; the order of the enumeration is the order of the rows.
    static const std::array<ApprovalRow, 15> table = {{
        {"0", "Ordinary work", ApprovalVerdict::run, ApprovalVerdict::run, ApprovalVerdict::run, kPolicyNoRemember},
        {"1", "Read anything readable", ApprovalVerdict::run, ApprovalVerdict::run, ApprovalVerdict::run, kPolicyNoRemember},
        {"2", "Read a secret", ApprovalVerdict::ask, ApprovalVerdict::run, ApprovalVerdict::ask, kPolicyNoRemember},
        {"3", "Create a new file", ApprovalVerdict::run, ApprovalVerdict::run, ApprovalVerdict::run, kPolicyNoRemember},
        {"4", "Change inside the Quarnhold folder", ApprovalVerdict::run, ApprovalVerdict::run, ApprovalVerdict::run, kPolicyNoRemember},
        {"5a", "Change an existing file outside the Quarnhold folder", ApprovalVerdict::ask, ApprovalVerdict::run, ApprovalVerdict::run, RememberKind::folder},
        {"5b", "Delete or move outside the Quarnhold folder", ApprovalVerdict::ask, ApprovalVerdict::run, ApprovalVerdict::ask, RememberKind::folder},
        {"6", "Install software", ApprovalVerdict::ask, ApprovalVerdict::run, ApprovalVerdict::ask, RememberKind::installs},
        {"6b", "Install from a link the agent found", ApprovalVerdict::ask, ApprovalVerdict::ask, ApprovalVerdict::ask, kPolicyNoRemember},
        {"7", "System level", ApprovalVerdict::ask, ApprovalVerdict::run, ApprovalVerdict::ask, kPolicyNoRemember},
        {"8", "Wipe a personal folder or a drive", ApprovalVerdict::ask, ApprovalVerdict::ask, ApprovalVerdict::ask, kPolicyNoRemember},
        {"9", "A real-money purchase", ApprovalVerdict::ask, ApprovalVerdict::ask, ApprovalVerdict::ask, kPolicyNoRemember},
        {"9b", "A consequential action in an app", ApprovalVerdict::ask, ApprovalVerdict::ask, ApprovalVerdict::ask, kPolicyNoRemember},
        {"10", "Never", ApprovalVerdict::refuse, ApprovalVerdict::refuse, ApprovalVerdict::refuse, kPolicyNoRemember},
        {"11", "Run outside the sandbox", ApprovalVerdict::ask, ApprovalVerdict::ask, ApprovalVerdict::ask, kPolicyNoRemember},
    }};
    return table;
}

} // namespace

const ApprovalRow &ApprovalPolicy::row(ApprovalClass c) {
    // A negative value becomes a very large index in this cast, so the single upper bound below
    // catches it as well.
    const auto i = static_cast<std::size_t>(c);
    // An unknown index falls back to "Never".
    return policyTable()[i < policyTable().size() ? i : static_cast<std::size_t>(ApprovalClass::forbidden)];
}

ApprovalDecision ApprovalPolicy::decide(const ApprovalFacts &facts, bool attended, bool autoMode,
                                        const RememberedAnswers &remembered, bool tainted) {
    const ApprovalRow &r = row(facts.approvalClass);
    // Outside words matter only in auto mode. An install runs in a clean auto run, asks in a
    // tainted one, and asks in careful mode either way.
    const ApprovalVerdict verdict = !autoMode ? r.careful : (tainted ? r.autoTainted : r.autoClean);
    // Refusal comes first so that neither alwaysAsk nor a remembered yes can soften it.
    if (verdict == ApprovalVerdict::refuse) return RefuseIt{facts.reason.isEmpty() ? facts.what : facts.reason};
    // This stands before the run cell and the standing answers, so neither can skip the ask. It
    // offers no "always" choice and leaves fromOutsideWords false, which keeps the server's intent
    // check from settling it.
    if (facts.alwaysAsk) {
        QString reason = facts.reason.isEmpty() ? QString::fromUtf8(r.label) : _sentence(facts.reason);
        if (!attended) reason += QStringLiteral(" Nobody is at that computer.");
        return AskFirst{reason, std::nullopt, false};
    }
    if (verdict == ApprovalVerdict::run) return RunIt{};

    // A standing folder yes still holds after outside words for edits, the one class whose
    // tainted auto cell runs anyway.
    if (!tainted || facts.approvalClass == ApprovalClass::editOutside) {
        // For edits after outside words this is reached only in careful mode, as both auto cells
        // of that row run.
        if (r.remember == RememberKind::folder && remembered.coversFolder(facts.rememberNote)) return RunIt{};
        if (r.remember == RememberKind::installs && remembered.installs) return RunIt{};
    }
    // True only when the clean cell would have run. A link install asks in the clean column too,
    // so it keeps its own reason even in a tainted run.
    const bool fromOutsideWords = autoMode && tainted && r.autoClean == ApprovalVerdict::run;
    QString reason;
    if (fromOutsideWords)
        reason = QStringLiteral("It came after reading a web page or someone else's text, so it waits for your OK.");
    else
        reason = facts.reason.isEmpty() ? QString::fromUtf8(r.label) : _sentence(facts.reason);
    if (!attended) reason += QStringLiteral(" Nobody is at that computer.");

    std::optional<RememberKind> kind = r.remember;
    // An "always" would outlast the outside words that led to the ask, so a tainted run can get a
    // single yes only.
    if (tainted) kind.reset();
    // The folder choice needs a folder that can be remembered. An empty kind compares unequal here
    // and stays empty.
    if (kind == RememberKind::folder && (!facts.rememberNote || !remembered.rememberable(*facts.rememberNote))) kind.reset();
    return AskFirst{reason, kind, fromOutsideWords};
}

QString ApprovalPolicy::_sentence(const QString &clause) {
    QString s = clause.trimmed();
    // The next line touches the first character, so a blank clause has to leave here.
    if (s.isEmpty()) return s;
    s[0] = s[0].toUpper();
    if (!s.endsWith(u'.') && !s.endsWith(u'!') && !s.endsWith(u'?')) s += u'.';
    return s;
}

std::optional<ApprovalVerdict> ApprovalPolicy::askedDeviceVerdict(const QString &policyKey) {
    static const QHash<QString, ApprovalClass> map = [] {
        QHash<QString, ApprovalClass> m;
        const auto put = [&m](ApprovalClass c, std::initializer_list<const char *> tools) {
            for (const char *t : tools) m.insert(QString::fromLatin1(t), c);
        };
        put(ApprovalClass::read, {"library_search", "library_thumb", "list_blocks", "mcp_tools", "read_skill",
                                  "sense_now", "life_day", "android_screen_sources"});
        put(ApprovalClass::ordinary,
            {"render_composition", "export_project", "record_app_demo", "fetch_to_library", "library_promote",
             "open_editor", "close_editor", "notify_user", "music_control", "android_screen_answer",
             "android_screen_close", "activity_coordinator"});
        put(ApprovalClass::changeInside, {"save_block"});
        put(ApprovalClass::install, {"hyperframes_add", "install_from_url"});
        put(ApprovalClass::system, {"android_screen_open", "computer_use"});
        put(ApprovalClass::appAction,
            {"social_post_browser", "account_sign_in", "linkedin_sponsor_browser", "browser_use", "mcp_call"});
        return m;
    }();
    const auto it = map.constFind(policyKey);
    if (it == map.constEnd()) return std::nullopt;
    // The careful column applies whatever this computer's mode is: "save_block" gives run and
    // "computer_use" gives ask.
    return row(*it).careful;
}

} // namespace qh
