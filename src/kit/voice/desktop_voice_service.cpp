/*
 * Turns two system-wide key presses into dictation and spoken replies. A press runs a coroutine
 * that opens the agent, fetches the current chat and flips recording. Ending a dictation with text
 * in the composer arms _speakNextReply; the turn subscription spends that flag when a turn ends
 * and sends the reply through cleanForSpeech to the speech engine. speak does nothing until start
 * has set _ttsReady. The agent, the chat and the hot keys are reached through public std::function
 * members, which the constructor fills with defaults.
 */
#include "kit/voice/desktop_voice_service.h"

#include <QDebug>

#include "kit/agent/agent_dock_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"
#include "services/speech/text_to_speech.h"
#include "platform/os/global_hot_keys.h"
#include "platform/registry/registry.h"
#include <QUuid>

namespace qh {

namespace {

QString newKeyId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Empty both when no source is registered and when the source has no chat yet; togglePushToTalk
// treats the two alike.
std::optional<DesktopVoiceService::Chat> registeredChat() {
    const auto source = platform::Registry::instance().tryFind<DesktopVoiceService::ChatSource>();
    return source ? source->chat() : std::nullopt;
}

} // namespace

DesktopVoiceService::DesktopVoiceService() : _tts(std::make_unique<TextToSpeech>()) {
    removeHotKeys = [this] {
        if (_hotKeys) _hotKeys->unregisterAll();
    };
    registerHotKey = [this](const QString &id, unsigned keysym, unsigned modifiers, std::function<void()> onPress) {
        // Made on the first registration, so a removeHotKeys call before that finds nothing to
        // drop.
        if (!_hotKeys) _hotKeys = std::make_unique<platform::os::GlobalHotKeys>();
        return _hotKeys->registerKey(id, keysym, modifiers, std::move(onPress));
    };
    openAgent = [] { return AgentDockController::instance().open(); };
    showAgentPage = [] {};
    chat = [] { return registeredChat(); };
}

// Defaulted here because the header only forward-declares TextToSpeech and GlobalHotKeys, and
// unique_ptr needs the complete types to delete them.
DesktopVoiceService::~DesktopVoiceService() = default;

DesktopVoiceService &DesktopVoiceService::instance() { return platform::processInstance<DesktopVoiceService>(); }

void DesktopVoiceService::start() {
    if (std::exchange(_started, true)) return;
    using Keys = platform::os::GlobalHotKeys;
    // Gives the failure as text, empty on success. A thrown std::exception becomes text too, so
    // one refused key stops neither the other key nor speech.
    const auto attempt = [this](const QString &id, unsigned keysym, std::function<void()> onPress) -> QString {
        try {
            return registerHotKey ? registerHotKey(id, keysym, Keys::Control | Keys::Shift, std::move(onPress))
                                  : QString::fromLatin1(Keys::Unavailable);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    try {
        if (removeHotKeys) removeHotKeys();
    } catch (...) {
    }
    const QString pushToTalkFailure = attempt(newKeyId(), 'm', [this] { pushToTalk(); });
    if (!pushToTalkFailure.isEmpty()) qDebug().noquote() << "[voice] push-to-talk unavailable: " + pushToTalkFailure;
    const QString agentFailure = attempt(newKeyId(), 'a', [this] {
        platform::fireAndForget(openAgent(), QStringLiteral("[voice] summon agent"));
    });
    if (!agentFailure.isEmpty()) qDebug().noquote() << "[voice] agent hotkey unavailable: " + agentFailure;
    // The engine takes no settings of its own to refuse: the server speaks at its normal rate,
    // volume and pitch, and a speak call ends when the speech has.
    _ttsReady = true;
}

void DesktopVoiceService::stop() {
    _replyWorker.reset();
    // With the watched identity cleared, the next watchReplies subscribes afresh.
    _watched = nullptr;
    _hotKeys.reset();
}

void DesktopVoiceService::pushToTalk() {
    platform::fireAndForget(openAgent(), QStringLiteral("[voice] push-to-talk"));
    platform::fireAndForget(togglePushToTalk(), QStringLiteral("[voice] push-to-talk"));
}

QCoro::Task<> DesktopVoiceService::togglePushToTalk() {
    if (_speaking) co_await stopSpeaking();
    try {
        co_await openAgent();
    } catch (...) {
        if (showAgentPage) showAgentPage();
    }
    std::optional<Chat> c;
    // Fetched after the attempt to open the agent, so a chat that came into being meanwhile is
    // found.
    if (chat) c = chat();
    if (!c) co_return;
    watchReplies(*c);
    if (_dictating) {
        // Flipped before the await, so a press that arrives while recording is still switching
        // takes the other branch. isRecording is asked first because toggling a recording that has
        // already ended would start it again.
        _dictating = false;
        if (c->isRecording()) co_await c->toggleRecording();
        if (!c->composerText().trimmed().isEmpty()) {
            _speakNextReply = true;
            c->focusComposerEnd();
        }
        co_return;
    }
    _dictating = true;
    if (!c->isRecording()) co_await c->toggleRecording();
}

void DesktopVoiceService::watchReplies(const Chat &c) {
    if (c.identity == _watched && _replyWorker) return;
    _watched = c.identity;
    _replyWorker.reset();
    // Copied because the callback outlives c, which is a local of the calling coroutine.
    const auto replyText = c.replyText;
    _replyWorker.emplace(c.watchTurn([this, replyText](bool running) {
        if (running) {
            _replySpoken = false;
            return;
        }
        // Only a running turn clears _replySpoken, so an end reported twice, or without a start
        // seen since subscribing, speaks nothing.
        if (_replySpoken || !_speakNextReply) return;
        _replySpoken = true;
        _speakNextReply = false;
        const QString reply = replyText().trimmed();
        if (!reply.isEmpty()) platform::fireAndForget(speak(reply), QStringLiteral("[voice] reply"));
    }));
}

QCoro::Task<> DesktopVoiceService::speak(QString text) {
    if (!_ttsReady) co_return;
    const QString spoken = cleanForSpeech(text);
    if (spoken.isEmpty()) co_return;
    _speaking = true;
    try {
        auto speaking = _tts->speak(spoken);
        co_await std::move(speaking);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] speak failed: " + QString::fromUtf8(e.what());
    }
    // Reached after a std::exception as well, so a failed speech does not leave the service marked
    // as speaking.
    _speaking = false;
}

QCoro::Task<> DesktopVoiceService::stopSpeaking() {
    if (_ttsReady) _tts->stop();
    _speaking = false;
    co_return;
}

QString DesktopVoiceService::cleanForSpeech(const QString &reply) {
    using platform::text::EcmaRegex;
    static const EcmaRegex fence(QStringLiteral("```[\\s\\S]*?```"), EcmaRegex::Global);
    static const EcmaRegex image(QStringLiteral("!\\[[^\\]]*\\]\\([^)]*\\)"), EcmaRegex::Global);
    static const EcmaRegex link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"), EcmaRegex::Global);
    static const EcmaRegex address(QStringLiteral("https?://\\S+"), EcmaRegex::Global);
    static const EcmaRegex marks(QStringLiteral("[*_`#>]"), EcmaRegex::Global);
    static const EcmaRegex bullet(QStringLiteral("^\\s*[-\u2022]\\s+"), EcmaRegex::Flags(EcmaRegex::Global | EcmaRegex::Multiline));
    static const EcmaRegex number(QStringLiteral("^\\s*\\d+[.)]\\s+"), EcmaRegex::Flags(EcmaRegex::Global | EcmaRegex::Multiline));
    static const EcmaRegex breaks(QStringLiteral("\\n{2,}"), EcmaRegex::Global);
    static const EcmaRegex spaces(QStringLiteral("[ \\t]+"), EcmaRegex::Global);
    static const EcmaRegex sentenceEnd(QStringLiteral("[.!?]"), EcmaRegex::Global);
    // The order matters: fences go while their backticks still stand, images before links because
    // the link pattern would match inside ![alt](target) and leave "!alt", and links before bare
    // addresses, whose \S+ would swallow the closing bracket.
    QString t = fence.replace(reply, QStringLiteral(" (code omitted) "));
    t = image.replace(t, QStringLiteral(" "));
    t = link.replace(t, QStringLiteral("$1"));
    t = address.replace(t, QStringLiteral(" a link "));
    t = marks.replace(t, QString());
    // List markers are found by line starts, so they go before blank lines become full stops
    // ("One\n\nTwo" turns into "One. Two").
    t = bullet.replace(t, QString());
    t = number.replace(t, QString());
    t = breaks.replace(t, QStringLiteral(". "));
    t = spaces.replace(t, QStringLiteral(" ")).trimmed();
    constexpr qsizetype limit = 700;
    if (t.size() <= limit) return t;
    qsizetype cut = -1;
    // Looks back from index 700 for a sentence end. One at 650 keeps 651 characters; one at 200 or
    // lower is ignored and the first 700 characters are kept.
    for (qsizetype i = std::min<qsizetype>(limit, t.size() - 1); i >= 0; --i) {
        const QChar c = t[i];
        if (c == u'.' || c == u'!' || c == u'?') {
            cut = i;
            break;
        }
    }
    t = cut > 200 ? t.left(cut + 1) : t.left(limit);
    return t + QStringLiteral(" The rest is on screen.");
}


} // namespace qh
