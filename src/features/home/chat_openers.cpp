/*
 * Fills the start screen's questions from the cached set first, then from a server request, with
 * the built-in ones standing in when the list would stay empty. Raw sets go through
 * _sanitizeQuestions before they reach show. Two members steer the flow: _fallback marks a set
 * that cached or fresh questions may replace, and a non-empty _analysisKey keeps an ordinary load
 * from starting. Sets and fingerprints are remembered per agent, so switching back to an agent can
 * show its questions at once.
 */
#include "features/home/chat_openers.h"

#include <QLoggingCategory>
#include <QPointer>
#include "base/api/home_controller_port.h"
#include "base/chat/chat_text_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/text/ecma_regex.h"
#include "services/agent/delegation/agent_registry.h"

namespace qh {

namespace {

Q_LOGGING_CATEGORY(lcChatOpeners, "qh.chat.openers")

using platform::text::EcmaRegex;

QString fromCodes(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes) s.append(QChar(c));
    return s;
}

} // namespace

// Three entries match the cap in _sanitizeQuestions, so one kept question can always be topped up
// from here.
const QStringList &ChatOpeners::builtInQuestions() {
    static const QStringList questions{
        QStringLiteral("What real-life pattern is holding me back right now?"),
        QStringLiteral("What should I post next to improve my viral odds?"),
        QStringLiteral("What should I learn next to level up faster?"),
    };
    return questions;
}

ChatOpeners::ChatOpeners(AgentRegistry &agents, SearchAgentService service, Hooks hooks, QObject *parent)
    : QObject(parent), _agents(agents), _service(std::move(service)), _hooks(std::move(hooks)) {}

ChatOpeners::~ChatOpeners() {
    // Both timer callbacks capture this, so they are cancelled before the members go away.
    _openerGraceTimer.cancel();
    _openerPrimeTimer.cancel();
    for (const auto &c : std::as_const(_agentWaitWorker)) disconnect(c);
}

QString ChatOpeners::_sanitizeQuestionText(const QString &text) {
    // Server text sometimes arrives mis-decoded (UTF-8 read as Latin-1/Windows-1252); the
    // mojibake forms are built from code points so that no source encoding can change them.
    static const QString a = QString(QChar(0x00E2));
    // Applied in order, each over the whole text. For example, the UTF-8 bytes E2 80 99 of a right
    // single quote read as Latin-1 become U+00E2 U+0080 U+0099, which turns into a plain
    // apostrophe.
    static const struct {
        QString find;
        QString with;
    } literal[] = {
        {fromCodes({0x2019}), QStringLiteral("'")},
        {fromCodes({0x2018}), QStringLiteral("'")},
        {fromCodes({0x201C}), QStringLiteral("\"")},
        {a + fromCodes({0x20AC}), QStringLiteral("\"")},
        {fromCodes({0x2026}), QStringLiteral("...")},
        {fromCodes({0x00C2}), QString()},
        {a + fromCodes({0x0080, 0x0099}), QStringLiteral("'")},
        {a + fromCodes({0x0080, 0x009C}), QStringLiteral("\"")},
        {a + fromCodes({0x0080, 0x009D}), QStringLiteral("\"")},
        {a + fromCodes({0x0080, 0x0093}), fromCodes({0x2014})},
    };
    // Must run after the table, or it would turn a broken apostrophe inside a word into a dash. It
    // takes up to two characters after U+00E2 when a Latin letter follows: the bytes E2 80 94,
    // which the table does not list, become a dash and a space here.
    static const EcmaRegex strayMojibake(a + QStringLiteral("[\\s\\S]{0,2}(?=[a-zA-Z])"), EcmaRegex::Global);
    static const EcmaRegex invisible(QStringLiteral("[\\uFFFD\\u200B\\u200C\\u200D\\uFEFF]"), EcmaRegex::Global);
    // Strips "Q1: " or "Question 2) " from the front. The digits are required, so a sentence that
    // merely starts with the word "Question" is kept whole.
    static const EcmaRegex questionLabel(QStringLiteral("^\\s*(?:q|question)\\s*\\d+\\s*[:.)\\-]\\s*"),
                                         EcmaRegex::IgnoreCase);
    // Runs after the label is gone. A bullet counts only with white space behind it, so "- Why?"
    // loses its dash while "-5 degrees" keeps it.
    static const EcmaRegex listMark(QStringLiteral("^\\s*(?:\\d+[.):\\-]\\s*|[-*]\\s+)"));
    static const EcmaRegex spaces(QStringLiteral("\\s+"), EcmaRegex::Global);

    QString out = text;
    for (const auto &step : literal) out.replace(step.find, step.with);
    out = strayMojibake.replace(out, fromCodes({0x2014, 0x0020}));
    out = invisible.replace(out, QString());
    out = questionLabel.replace(out, QString());
    out = listMark.replace(out, QString());
    out = spaces.replace(out, QStringLiteral(" "));
    // ECMAScript's trim: its white-space set, the same one \s stands for above.
    static const EcmaRegex ends(QStringLiteral("^\\s+|\\s+$"), EcmaRegex::Global);
    // The replacements above can leave a space at either end. Text made only of removed characters
    // ends up empty, and _sanitizeQuestions drops it.
    return ends.replace(out, QString());
}

// Keeps at most three questions in their given order. Duplicates are compared after cleaning, so
// "Q1: Why?" and "1. Why?" count as one.
QStringList ChatOpeners::_sanitizeQuestions(const QStringList &questions) {
    QStringList kept;
    bool droppedUnsafe = false;
    for (const QString &raw : questions) {
        const QString text = _sanitizeQuestionText(raw);
        if (text.isEmpty() || kept.contains(text)) continue;
        if (!isSafeChipText(text)) {
            droppedUnsafe = true;
            continue;
        }
        kept << text;
        if (kept.size() == 3) break;
    }
    // Topped up only when a question was refused and another survived: one kept and one refused
    // gives that one plus two built-ins. A list that was merely short stays short, and one with
    // nothing left returns empty so the caller can decide what to show.
    if (droppedUnsafe && !kept.isEmpty()) {
        for (const QString &builtIn : builtInQuestions()) {
            if (kept.size() >= 3) break;
            if (!kept.contains(builtIn)) kept << builtIn;
        }
    }
    return kept;
}

// None when no home controller is registered or the id is blank; callers then touch neither the
// cache nor the server.
std::optional<QString> ChatOpeners::_openersScope() const {
    auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
    if (!home) return std::nullopt;
    const QString id = home->getCombinedUserId().trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

std::optional<AgentProfile> ChatOpeners::activeAgent() const { return _agents.active(); }

// Asked again after a request returns, because the person may have switched agents while it was
// running.
bool ChatOpeners::isActive(const QString &agentId) const {
    const auto now = activeAgent();
    return now && now->id == agentId;
}

void ChatOpeners::show(QStringList questions) {
    if (_questions == questions) return;
    _questions = std::move(questions);
    emit changed();
}

void ChatOpeners::showBuiltIn() {
    // Marked as fallback so that a cached or fresh set may still take their place.
    show(builtInQuestions());
    setFallback(true);
}

void ChatOpeners::setLoading(bool on) {
    if (_loading == on) return;
    _loading = on;
    emit changed();
}

void ChatOpeners::setPriming(bool on) {
    if (_priming == on) return;
    _priming = on;
    emit changed();
}

void ChatOpeners::setFallback(bool on) {
    if (_fallback == on) return;
    _fallback = on;
    emit changed();
}

// Nothing in the body is awaited and a QCoro task starts at once, so the whole of it has run when
// the call returns. Callers that start loadSuggestedQuestions right afterwards rely on this: the
// cached set and its fingerprint are already in place.
QCoro::Task<> ChatOpeners::primeSuggestedQuestionsFromCache() {
    const std::optional<AgentProfile> agent = activeAgent();
    const std::optional<QString> scope = _openersScope();
    if (!agent || _primedOpenerAgents.contains(agent->id) || !scope) co_return;
    const QString agentId = agent->id;
    // Marked before the read, so each agent's cache is tried once until the mark is removed, even
    // if the read finds nothing or throws. A call without an agent or scope returns earlier and
    // leaves no mark.
    _primedOpenerAgents.insert(agentId);
    if (_questions.isEmpty() || _fallback) {
        setPriming(true);
        _openerPrimeTimer.cancel();
        _openerPrimeTimer = platform::Clock::current().singleShot(PrimeCap, [this] { setPriming(false); });
    }
    try {
        const std::optional<AgentOpeners> cached = SearchAgentService::readCachedOpeners(*scope, agentId);
        if (cached && isActive(agentId) && (_questions.isEmpty() || _fallback)) {
            QStringList cleaned = _sanitizeQuestions(cached->questions);
            if (!cleaned.isEmpty()) {
                _openersByAgent.insert(agentId, cleaned);
                // Kept beside the set so the next request can tell the server which version is
                // already shown.
                _openerFingerprints.insert(agentId, cached->fingerprint);
                show(std::move(cleaned));
                _openersFromAnalysis = false;
                setFallback(false);
                _openerGraceTimer.cancel();
                setLoading(false);
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatOpeners).noquote() << "Cached openers unreadable: " + QString::fromUtf8(e.what());
    }
    _openerPrimeTimer.cancel();
    setPriming(false);
}

QCoro::Task<std::optional<AgentOpeners>> ChatOpeners::generateOpeners(std::optional<QString> brief, QString name,
                                                                      std::optional<QString> fingerprint,
                                                                      QString scope) {
    // One ask per person and agent at a time, whether or not a caller already holds a set to
    // compare: at start-up one asks before the cached set is on screen and one after it.
    const QString key = QStringList{scope, name, brief.value_or(QString())}.join(QChar(0x1F));
    // The request works on its own copy of the service and on captured values, so it does not
    // reach back into this object.
    SearchAgentService service = _service;
    auto asking = _openersAsked[key].run([service, brief, name, fingerprint, scope]() mutable {
        return service.generateJournalQuestions(brief, name, fingerprint, scope);
    });
    co_return co_await std::move(asking);
}

QCoro::Task<> ChatOpeners::loadSuggestedQuestions() {
    // Questions about an analysis hold the screen until leaveContextOpeners clears the key.
    if (!_analysisKey.isEmpty()) co_return;
    if (_questions.isEmpty()) {
        setLoading(true);
        _startOpenerGrace();
    }
    const QPointer<ChatOpeners> alive(this);
    const std::optional<QString> scope = _openersScope();
    const std::optional<AgentProfile> agent = activeAgent();
    // No request can be made yet; this call ends with the built-in questions if the list is empty,
    // and the real load follows once an agent appears.
    if (scope && !agent) _waitForAgentThenLoadOpeners();
    if (scope && agent) {
        try {
            std::optional<QString> fingerprint;
            // Sent only when this list holds a real set. With an empty or fallback list the
            // request carries no fingerprint.
            if (!_questions.isEmpty() && !_fallback && _openerFingerprints.contains(agent->id))
                fingerprint = _openerFingerprints.value(agent->id);
            auto making = generateOpeners(agent->systemPrompt, agent->name, fingerprint, *scope);
            const std::optional<AgentOpeners> set = co_await std::move(making);
            if (!alive) co_return;
            const QStringList cleaned = set ? _sanitizeQuestions(set->questions) : QStringList();
            // A general answer does not push out a real set already on screen; it may only fill an
            // empty list or replace a fallback one.
            const bool keepShown = set && !set->personalized && !_questions.isEmpty() && !_fallback;
            if (set && !cleaned.isEmpty() && !keepShown) {
                if (set->personalized) {
                    // Remembered and cached for the agent that was asked, even if another is
                    // active by now; only the screen update below depends on who is active.
                    _openersByAgent.insert(agent->id, cleaned);
                    _openerFingerprints.insert(agent->id, set->fingerprint);
                    SearchAgentService::writeCachedOpeners(*scope, agent->id,
                                                           AgentOpeners{cleaned, true, set->fingerprint});
                }
                if (isActive(agent->id)) {
                    _openersFromAnalysis = false;
                    show(cleaned);
                    setFallback(!set->personalized);
                }
            }
        } catch (const std::exception &e) {
            qCWarning(lcChatOpeners).noquote() << "Openers not made: " + QString::fromUtf8(e.what());
        }
    }
    _openerGraceTimer.cancel();
    setLoading(false);
    // Reached without a scope or agent, after a failure, and after an answer with nothing usable,
    // so the start screen is not left empty.
    if (_questions.isEmpty()) showBuiltIn();
}

QCoro::Task<> ChatOpeners::loadOpenersForStartScreen() {
    auto priming = primeSuggestedQuestionsFromCache();
    const QPointer<ChatOpeners> alive(this);
    co_await std::move(priming);
    // Checked after the wait, as analysis questions may have taken over. A real cached set ends
    // the work here, and no request is made.
    if (!alive || !_analysisKey.isEmpty()) co_return;
    if (!_questions.isEmpty() && !_fallback) co_return;
    auto loading = loadSuggestedQuestions();
    co_await std::move(loading);
}

// If nothing is shown after GraceDelay, the built-ins appear and the loading mark goes off. The
// request keeps running and can still replace them.
void ChatOpeners::_startOpenerGrace() {
    _openerGraceTimer.cancel();
    _openerGraceTimer = platform::Clock::current().singleShot(GraceDelay, [this] {
        if (!_questions.isEmpty()) return;
        showBuiltIn();
        setLoading(false);
    });
}

void ChatOpeners::_waitForAgentThenLoadOpeners() {
    // Held connections mean a wait is already on, so repeated loads do not add a second one.
    if (!_agentWaitWorker.isEmpty()) return;
    const auto onChange = [this] {
        if (!activeAgent()) return;
        // Both connections go at the first change that yields an active agent, so the load starts
        // once even if both signals fire.
        for (const auto &c : std::as_const(_agentWaitWorker)) disconnect(c);
        _agentWaitWorker.clear();
        platform::fireAndForget(loadOpenersForStartScreen(), QStringLiteral("[ChatOpeners] load after agent"));
    };
    _agentWaitWorker << connect(&_agents, &AgentRegistry::primaryChanged, this, onChange)
                     << connect(&_agents, &AgentRegistry::selectedChanged, this, onChange);
}

void ChatOpeners::switchAgent(const AgentProfile &profile) {
    const auto now = activeAgent();
    if (now && now->id == profile.id) return;
    // Comes before priming and loading, which both read the active agent.
    _agents.talkTo(profile);
    if (_hooks.startNewConversation) _hooks.startNewConversation();
    if (_openersByAgent.contains(profile.id)) {
        show(_openersByAgent.value(profile.id));
        setFallback(false);
    } else {
        // Emptied first, because a real set left from the previous agent would keep the new
        // agent's cached one from being shown.
        show({});
        setFallback(false);
        platform::fireAndForget(primeSuggestedQuestionsFromCache(), QStringLiteral("[ChatOpeners] prime"));
    }
    platform::fireAndForget(loadSuggestedQuestions(), QStringLiteral("[ChatOpeners] load"));
}

// The key is set before the request so no ordinary load starts meanwhile. If the request fails,
// the key stays and the shown questions are left as they were.
QCoro::Task<> ChatOpeners::loadAnalysisQuestions(AnalysisChatContext context, QString key) {
    if (_hooks.closeOpenThread) _hooks.closeOpenThread();
    setLoading(true);
    if (_analysisKey != key) {
        _analysisKey = key;
        emit changed();
    }
    const QPointer<ChatOpeners> alive(this);
    try {
        std::optional<QString> userId;
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) userId = home->getCombinedUserId();
        auto asking = _service.generateAnalysisQuestions(context.analysis, context.chakras, context.emotions,
                                                         context.entryText, context.tags, context.title, userId);
        const QStringList questions = co_await std::move(asking);
        if (!alive) co_return;
        show(_sanitizeQuestions(questions));
        setFallback(false);
        _openersFromAnalysis = true;
    } catch (const std::exception &e) {
        qCWarning(lcChatOpeners).noquote() << "Analysis questions not made: " + QString::fromUtf8(e.what());
    }
    setLoading(false);
}

// The key and _openersFromAnalysis are separate: if the analysis questions never arrived, only the
// key is cleared and the ordinary questions stay on screen.
void ChatOpeners::leaveContextOpeners() {
    if (!_openersFromAnalysis && _analysisKey.isEmpty()) return;
    if (!_analysisKey.isEmpty()) {
        _analysisKey.clear();
        emit changed();
    }
    if (!_openersFromAnalysis) return;
    _openersFromAnalysis = false;
    const auto agent = activeAgent();
    if (agent && _openersByAgent.contains(agent->id)) {
        show(_openersByAgent.value(agent->id));
        setFallback(false);
        return;
    }
    show({});
    setFallback(false);
    // Without this the next prime would skip the agent and leave the emptied list unfilled from
    // the cache.
    if (agent) _primedOpenerAgents.remove(agent->id);
}

void ChatOpeners::_armOpenersOnAuthReady(const std::optional<QString> &uid) {
    // Signing out drops the sets, fingerprints and stored cache, so the next person does not start
    // with them.
    if (!uid) {
        _openersUid.reset();
        _primedOpenerAgents.clear();
        _openerFingerprints.clear();
        _openersByAgent.clear();
        show({});
        setFallback(false);
        SearchAgentService::clearCachedOpeners();
        return;
    }
    // A repeated report of the same uid changes nothing.
    if (_openersUid == uid) return;
    _openersUid = uid;
    _primedOpenerAgents.clear();
    platform::fireAndForget(primeSuggestedQuestionsFromCache(), QStringLiteral("[ChatOpeners] prime"));
    platform::fireAndForget(loadSuggestedQuestions(), QStringLiteral("[ChatOpeners] load"));
}

} // namespace qh
