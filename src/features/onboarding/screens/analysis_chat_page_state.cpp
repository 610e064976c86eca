/*
 * Links the analysis page to the agent chat's drawer through the registered detail chat
 * controller, which holds the turns and the draft text. send adds the question to the page and
 * opens the drawer; when the drawer closes, onSheetOpenChanged asks for the answer and appends it
 * as an assistant turn. _asked carries the question between the two and is empty when none is
 * waiting. Without a registered controller the page shows no turns, ignores typing and cannot
 * send.
 */
#include "features/onboarding/screens/analysis_chat_page_state.h"

#include <utility>

#include "features/agent_chat/search_agent_drawer.h"
#include "features/onboarding/screens/detail_chat_bot_controller.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

QString firstTurnOf(const QVariantList &maps, const QString &role) {
    for (const QVariant &m : maps) {
        const QVariantMap map = m.toMap();
        if (map.value(QStringLiteral("role")).toString() == role) return map.value(QStringLiteral("content")).toString();
    }
    return {};
}

} // namespace

AnalysisChatPageState::AnalysisChatPageState(QObject *parent)
    : QObject(parent), _controller(platform::Registry::instance().tryFind<DetailChatBotController>()) {
    if (!_controller) return;
    connect(_controller.get(), &DetailChatBotController::chatMapsChanged, this, &AnalysisChatPageState::chatMapsChanged);
    connect(_controller.get(), &DetailChatBotController::textChanged, this, &AnalysisChatPageState::textChanged);
    connect(&SearchAgentDrawer::instance(), &SearchAgentDrawer::openChanged, this, &AnalysisChatPageState::onSheetOpenChanged);
}

void AnalysisChatPageState::onSheetOpenChanged() {
    if (SearchAgentDrawer::isOpen() || _asked.isEmpty() || !_controller) return;
    // openChanged also fires on opening, which the check above lets pass without effect. Taking
    // the question out of _asked here means that a later closing does not request the same answer
    // again.
    const QString asked = std::exchange(_asked, QString());
    // The callback holds the controller weakly, so a pending answer does not keep it alive after
    // the page is gone; a blank answer adds no turn.
    SearchAgentDrawer::whenAnswered(asked, this, [controller = std::weak_ptr(_controller)](const QString &answer) {
        if (const auto c = controller.lock(); c && !answer.trimmed().isEmpty())
            c->appendTurn(QStringLiteral("assistant"), answer.trimmed());
    });
}

AnalysisChatPageState::~AnalysisChatPageState() = default;

QVariantList AnalysisChatPageState::chatMaps() const { return _controller ? _controller->chatMaps() : QVariantList(); }

QString AnalysisChatPageState::text() const { return _controller ? _controller->text() : QString(); }

void AnalysisChatPageState::setText(const QString &text) {
    if (_controller) _controller->setText(text);
}

bool AnalysisChatPageState::canSend() const { return !text().trimmed().isEmpty(); }

QString AnalysisChatPageState::title() const {
    if (!_controller) return {};
    const Json &args = _controller->arguments();
    const auto title = args.find("title");
    return title != args.end() && title->is_string() ? fromStd(title->get<std::string>()) : QString();
}

void AnalysisChatPageState::send() {
    // This also covers a missing controller, whose text() is empty, so _controller can be used
    // below.
    if (!canSend()) return;
    // Question and turns are copied before the draft is cleared and the new turn is appended. The
    // first user message handed to the drawer therefore comes from the earlier turns, and is empty
    // if there were none, rather than being the question just typed.
    const QString question = _controller->text().trimmed();
    const QVariantList maps = _controller->chatMaps();
    SearchAgentDrawer::Options options;
    options.contextTitle = title();
    options.initialUserMessage = firstTurnOf(maps, QStringLiteral("user"));
    options.initialAssistantMessage = firstTurnOf(maps, QStringLiteral("assistant"));
    const Json &args = _controller->arguments();
    if (const auto context = args.find("context"); context != args.end() && context->is_object())
        options.analysisContext = AnalysisChatContext::fromJson(*context);
    options.initialQuery = question;
    _controller->setText({});
    _controller->appendTurn(QStringLiteral("user"), question);
    // Set before the drawer opens, so that its closing finds the question.
    _asked = question;
    SearchAgentDrawer::show(options);
}

} // namespace qh
