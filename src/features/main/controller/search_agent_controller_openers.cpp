/*
 * Supplies the suggested questions of the start screen. Questions come from memory, from the
 * stored cache or from the agent service, with a built-in set as the fallback, and are cleaned
 * before they are shown if they come from the cache or the service. _openersAreFallback marks what
 * better questions may replace, and a non-empty _analysisContextKey keeps the general loader away
 * while questions about an analysis are in charge. Because the active agent can change during a
 * request, results are matched with the agent again before they are shown.
 */
#include <QDebug>
#include "app/chat/chat_text_rules.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/agent_registry.h"
#include "services/chat/search_agent_service.h"

namespace qh {

const QStringList &SearchAgentController::builtInOpeners() {
    static const QStringList questions{QStringLiteral("What real-life pattern is holding me back right now?"),
                                      QStringLiteral("What should I post next to improve my viral odds?"),
                                      QStringLiteral("What should I learn next to level up faster?")};
    return questions;
}

// Repairs the encoding first, then strips numbering, then evens out the spaces. The order counts,
// because the numbering patterns match only at the start of the text.
QString SearchAgentController::_sanitizeQuestionText(const QString &text) {
    using platform::text::EcmaRegex;
    QString t = text;
    t.replace(QChar(0x2019), QLatin1Char('\''));
    t.replace(QChar(0x2018), QLatin1Char('\''));
    t.replace(QChar(0x201C), QLatin1Char('"'));
    t.replace(QStringLiteral("\u00E2\u20AC"), QStringLiteral("\""));
    t.replace(QChar(0x2026), QStringLiteral("..."));
    t.remove(QChar(0x00C2));
    // Mis-decoded punctuation: "â" and two control characters of the UTF-8 bytes.
    const auto garbled = [](char16_t third) { return QString(QChar(0x00E2)) + QChar(0x0080) + QChar(third); };
    t.replace(garbled(0x0099), QStringLiteral("'"));
    t.replace(garbled(0x009C), QStringLiteral("\""));
    t.replace(garbled(0x009D), QStringLiteral("\""));
    t.replace(garbled(0x0093), QStringLiteral("\u2014"));
    // Catches what the exact replacements above left over: "â" and up to two more characters
    // before a letter become a dash. Run earlier, it would swallow the sequences that have a
    // proper replacement.
    static const EcmaRegex leftover(QStringLiteral("\u00E2[\\s\\S]{0,2}(?=[a-zA-Z])"), EcmaRegex::Global);
    t = leftover.replace(t, QStringLiteral("\u2014 "));
    // These invisible or replacement characters must go before the anchored patterns below; a
    // leading zero-width space would keep them from matching.
    for (char16_t c : {u'\uFFFD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'}) t.remove(QChar(c));
    // Strips labels such as "Q1: " or "Question 2) ".
    static const EcmaRegex questionLabel(QStringLiteral(R"(^\s*(?:q|question)\s*\d+\s*[:.)\-]\s*)"), EcmaRegex::IgnoreCase);
    t = questionLabel.replace(t, QString());
    // Runs after the label, so "Q1: 2. What now?" ends as "What now?". A number needs punctuation
    // after it and a bullet needs a space, so "3 habits" keeps its number.
    static const EcmaRegex listMark(QStringLiteral(R"(^\s*(?:\d+[.):\-]\s*|[-*]\s+))"));
    t = listMark.replace(t, QString());
    static const EcmaRegex spaces(QStringLiteral(R"(\s+)"), EcmaRegex::Global);
    t = spaces.replace(t, QStringLiteral(" "));
    return t.trimmed();
}

// Returns at most three distinct questions, compared after cleaning, in their given order.
QStringList SearchAgentController::_sanitizeQuestions(const QStringList &questions) {
    QStringList kept;
    bool droppedUnsafe = false;
    for (const QString &q : questions) {
        const QString clean = _sanitizeQuestionText(q);
        if (clean.isEmpty() || kept.contains(clean)) continue;
        if (!isSafeChipText(clean)) {
            droppedUnsafe = true;
            continue;
        }
        kept.append(clean);
        if (kept.size() == 3) break;
    }
    // Built-in questions fill the gaps only if an unsafe one was dropped and something survived:
    // two safe and one unsafe give two plus one built-in. If all were unsafe the list stays empty,
    // and a list that was merely short stays short.
    if (droppedUnsafe && !kept.isEmpty())
        for (const QString &b : builtInOpeners())
            if (kept.size() < 3 && !kept.contains(b)) kept.append(b);
    return kept;
}

// The user id under which openers are cached. Without a home controller or with a blank id there
// is no scope, and both the cache read and the general request are skipped.
std::optional<QString> SearchAgentController::_openersScope() const {
    auto home = platform::Registry::instance().tryFind<HomeController>();
    if (!home) return std::nullopt;
    const QString scope = home->getCombinedUserId().trimmed();
    if (scope.isEmpty()) return std::nullopt;
    return scope;
}

// Sets the questions alone; callers must also set _openersAreFallback to fit, or later loads will
// misjudge what may be replaced.
void SearchAgentController::showOpeners(const QStringList &questions) {
    _suggestedQuestions = questions;
}

// Leaves any questions already shown alone. The flag lets cached or generated ones take the place
// of the built-in set later.
void SearchAgentController::showBuiltInOpenersIfEmpty() {
    if (!_suggestedQuestions.value().isEmpty()) return;
    _suggestedQuestions = builtInOpeners();
    _openersAreFallback = true;
}

QCoro::Task<> SearchAgentController::primeSuggestedQuestionsFromCache() {
    const auto agent = AgentRegistry::instance().active();
    const auto scope = _openersScope();
    if (!agent || _primedOpenerAgents.contains(agent->id) || !scope) co_return;
    // Recorded before the read, so an agent whose cache was empty or failed to load is not tried
    // again until its id is removed from the set.
    _primedOpenerAgents.insert(agent->id);
    // Built-in questions count as nothing real, so cached ones may replace them.
    const auto showsNothingReal = [this] { return _suggestedQuestions.value().isEmpty() || _openersAreFallback; };
    if (showsNothingReal()) {
        _isPrimingOpeners = true;
        _openerPrimeTimer.cancel();
        QPointer<SearchAgentController> self(this);
        _openerPrimeTimer = platform::Clock::current().singleShot(OpenerPrimeLimit, [self] {
            if (self) self->_isPrimingOpeners = false;
        });
    }
    try {
        const auto cached = SearchAgentService::readCachedOpeners(*scope, agent->id);
        const auto stillActive = AgentRegistry::instance().active();
        // The agent and the screen are checked again, so that cached questions do not land under
        // another agent or over better ones.
        if (cached && stillActive && stillActive->id == agent->id && showsNothingReal()) {
            const QStringList clean = _sanitizeQuestions(cached->questions);
            if (!clean.isEmpty()) {
                _openersByAgent.insert(agent->id, clean);
                _openerFingerprints.insert(agent->id, cached->fingerprint);
                showOpeners(clean);
                _openersFromAnalysis = false;
                _openersAreFallback = false;
                // Real questions are on screen now, so the timer that would bring in the built-in
                // set is no longer needed.
                _openerGraceTimer.cancel();
                _isLoadingSuggestedQuestions = false;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] reading cached openers failed:" << e.what();
    }
    _openerPrimeTimer.cancel();
    _isPrimingOpeners = false;
}

// Limits how long the start screen stays empty. The request is not cancelled when the time is up;
// its answer can still replace the built-in questions.
void SearchAgentController::_startOpenerGrace() {
    _openerGraceTimer.cancel();
    QPointer<SearchAgentController> self(this);
    _openerGraceTimer = platform::Clock::current().singleShot(OpenerGrace, [self] {
        if (!self || !self->_suggestedQuestions.value().isEmpty()) return;
        self->showBuiltInOpenersIfEmpty();
        self->_isLoadingSuggestedQuestions = false;
    });
}

QCoro::Task<> SearchAgentController::loadSuggestedQuestions() {
    // An analysis has its own questions, which the general ones must not overwrite.
    if (!_analysisContextKey.value().isEmpty()) co_return;
    QPointer<SearchAgentController> self(this);
    if (_suggestedQuestions.value().isEmpty()) {
        _isLoadingSuggestedQuestions = true;
        _startOpenerGrace();
    }
    try {
        const auto scope = _openersScope();
        const auto agent = AgentRegistry::instance().active();
        // A user but no agent yet: the load is started again once an agent becomes active.
        // Meanwhile this call runs on to the built-in questions.
        if (!agent && scope) _waitForAgentThenLoadOpeners();
        if (scope && agent) {
            std::optional<QString> fingerprint;
            // The fingerprint of the stored questions is sent only while real questions are
            // showing; with an empty screen or the built-in set, the service gets none.
            if (!_suggestedQuestions.value().isEmpty() && !_openersAreFallback && _openerFingerprints.contains(agent->id))
                fingerprint = _openerFingerprints.value(agent->id);
            // A local copy keeps the service alive across the wait, even if the controller is
            // destroyed.
            const std::shared_ptr<SearchAgentService> service = _agentService;
            auto generating = service->generateJournalQuestions(agent->systemPrompt, agent->name, fingerprint, *scope);
            const std::optional<AgentOpeners> openers = co_await std::move(generating);
            // No member may be touched after the wait until this check has passed.
            if (!self) co_return;
            const QStringList clean = openers ? _sanitizeQuestions(openers->questions) : QStringList();
            const bool personalShown = !_suggestedQuestions.value().isEmpty() && !_openersAreFallback;
            // Personalized questions replace whatever is shown, but general ones do not push out
            // real ones already on screen.
            if (openers && !clean.isEmpty() && (openers->personalized || !personalShown)) {
                // General questions are not remembered or cached, so they do not come back as if
                // they were personal.
                if (openers->personalized) {
                    _openersByAgent.insert(agent->id, clean);
                    _openerFingerprints.insert(agent->id, openers->fingerprint);
                    AgentOpeners cached = *openers;
                    cached.questions = clean;
                    SearchAgentService::writeCachedOpeners(*scope, agent->id, cached);
                }
                const auto now = AgentRegistry::instance().active();
                // The answer is stored under the agent it was asked for, but shown only if that
                // agent is still active.
                if (now && now->id == agent->id) {
                    _openersFromAnalysis = false;
                    showOpeners(clean);
                    _openersAreFallback = !openers->personalized;
                }
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] loading openers failed:" << e.what();
    }
    // Reached after a failure too, so the loading flag is cleared and the screen does not stay
    // empty.
    if (!self) co_return;
    _openerGraceTimer.cancel();
    _isLoadingSuggestedQuestions = false;
    showBuiltInOpenersIfEmpty();
}

void SearchAgentController::_waitForAgentThenLoadOpeners() {
    // One waiting connection is enough; a second would start the load twice.
    if (_agentWaitWorker) return;
    AgentRegistry &registry = AgentRegistry::instance();
    _agentWaitWorker = connect(&registry, &AgentRegistry::activeChanged, this, [this] {
        if (!AgentRegistry::instance().active()) return;
        disconnect(_agentWaitWorker);
        // Clearing the handle lets a later call wait again.
        _agentWaitWorker = {};
        platform::fireAndForget(loadOpenersForStartScreen(), QStringLiteral("[SearchAgent] openers"));
    });
}

// Reads the cache first and asks the service only if that left nothing or just the built-in
// questions.
QCoro::Task<> SearchAgentController::loadOpenersForStartScreen() {
    QPointer<SearchAgentController> self(this);
    auto priming = primeSuggestedQuestionsFromCache();
    co_await std::move(priming);
    if (!self || !_analysisContextKey.value().isEmpty()) co_return;
    if (!_suggestedQuestions.value().isEmpty() && !_openersAreFallback) co_return;
    auto loading = loadSuggestedQuestions();
    co_await std::move(loading);
}

void SearchAgentController::switchAgent(const AgentProfile &profile) {
    AgentRegistry &registry = AgentRegistry::instance();
    // Choosing the active agent again must not throw away the current conversation.
    if (const auto active = registry.active(); active && active->id == profile.id) return;
    registry.talkTo(profile);
    startNewConversation();
    if (_openersByAgent.contains(profile.id)) {
        showOpeners(_openersByAgent.value(profile.id));
        _openersAreFallback = false;
    } else {
        showOpeners({});
        _openersAreFallback = false;
        // Nothing in memory for this agent, so the previous agent's questions are taken down and
        // the cache is tried. The load below runs in both cases to refresh them.
        platform::fireAndForget(primeSuggestedQuestionsFromCache(), QStringLiteral("[SearchAgent] openers"));
    }
    platform::fireAndForget(loadSuggestedQuestions(), QStringLiteral("[SearchAgent] openers"));
}

// Clears the conversation and asks for questions about one analysis. The parameters are taken by
// value so they outlive the caller during the wait.
QCoro::Task<> SearchAgentController::loadAnalysisQuestions(Json context, QString key) {
    QPointer<SearchAgentController> self(this);
    setCurrentConversation(std::nullopt);
    _olderPageAnchorId = QString();
    _clearAllResponses();
    _currentQuery = QString();
    _isLoadingSuggestedQuestions = true;
    // Set before the wait, so that loadSuggestedQuestions calls made in the meantime return at
    // once.
    _analysisContextKey = key;
    try {
        std::optional<QString> uid;
        if (auto home = platform::Registry::instance().tryFind<HomeController>()) uid = home->getCombinedUserId();
        // A missing key and a null value are treated alike, as no value.
        const auto optionalOf = [&](const char *k) -> std::optional<Json> {
            const auto it = context.find(k);
            if (it == context.end() || it->is_null()) return std::nullopt;
            return *it;
        };
        // An absent or non-array value stays nullopt, while an empty array becomes an empty list.
        // Entries that are not strings are skipped: ["calm", 3] gives {"calm"}.
        std::optional<QStringList> emotions;
        if (auto e = optionalOf("emotions"); e && e->is_array()) {
            emotions = QStringList();
            for (const Json &x : *e)
                if (x.is_string()) emotions->append(QString::fromStdString(x.get<std::string>()));
        }
        const auto text = [&](const char *k) {
            const auto it = context.find(k);
            return it != context.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        const std::shared_ptr<SearchAgentService> service = _agentService;
        auto asking = service->generateAnalysisQuestions(text("analysis"), optionalOf("chakras"), emotions,
                                                         text("journal_entry"), optionalOf("tags"), text("title"), uid);
        const QStringList questions = co_await std::move(asking);
        if (!self) co_return;
        showOpeners(_sanitizeQuestions(questions));
        _openersAreFallback = false;
        // Tells leaveContextOpeners that the questions on screen belong to the analysis and have
        // to be taken down.
        _openersFromAnalysis = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] analysis questions failed:" << e.what();
    }
    if (self) _isLoadingSuggestedQuestions = false;
}

void SearchAgentController::leaveContextOpeners() {
    if (!_openersFromAnalysis && _analysisContextKey.value().isEmpty()) return;
    // Cleared even if no analysis questions arrived, because loadSuggestedQuestions refuses to run
    // while the key is set.
    _analysisContextKey = QString();
    if (!_openersFromAnalysis) return;
    _openersFromAnalysis = false;
    const auto agent = AgentRegistry::instance().active();
    if (agent && _openersByAgent.contains(agent->id)) {
        showOpeners(_openersByAgent.value(agent->id));
        _openersAreFallback = false;
    } else {
        showOpeners({});
        _openersAreFallback = false;
        // Forgetting that this agent was primed lets its cached questions be read again, now that
        // the screen is empty.
        if (agent) _primedOpenerAgents.remove(agent->id);
    }
}

void SearchAgentController::_armOpenersOnAuthReady(const std::optional<QString> &uid) {
    // No user: everything remembered and cached is dropped, so that the next person does not see
    // these questions.
    if (!uid || uid->isEmpty()) {
        _openersUid.reset();
        _primedOpenerAgents.clear();
        _openerFingerprints.clear();
        _openersByAgent.clear();
        showOpeners({});
        _openersAreFallback = false;
        SearchAgentService::clearCachedOpeners();
        return;
    }
    // The same user reported again causes no reload.
    if (_openersUid == uid) return;
    _openersUid = uid;
    // The cache is read per user, so agents primed for the previous one must be tried again.
    _primedOpenerAgents.clear();
    platform::fireAndForget(primeSuggestedQuestionsFromCache(), QStringLiteral("[SearchAgent] openers"));
    platform::fireAndForget(loadSuggestedQuestions(), QStringLiteral("[SearchAgent] openers"));
}

} // namespace qh
