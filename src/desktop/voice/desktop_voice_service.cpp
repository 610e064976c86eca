/*
 * Speaks agent replies aloud and sets up the voice hot keys for the process. start() has to run
 * first: until then speak() returns without a sound. Each reply passes through cleanForSpeech(),
 * which strips Markdown and shortens long text, before it reaches the speech engine. Hot key and
 * speech failures are logged and do not reach the caller.
 */
#include "desktop/voice/desktop_voice_service.h"

#include <QDebug>

#include "desktop/agent/agent_dock_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"
#include "services/speech/text_to_speech.h"

namespace qh {

DesktopVoiceService::DesktopVoiceService()
    : registerHotKey([](const QString &) { return QStringLiteral("global hot keys are not available on this desktop"); }),
      _tts(std::make_unique<TextToSpeech>()) {}

DesktopVoiceService::~DesktopVoiceService() = default;

DesktopVoiceService &DesktopVoiceService::instance() { return platform::processInstance<DesktopVoiceService>(); }

void DesktopVoiceService::start() {
    // A second call does nothing, so the keys are not registered twice.
    if (std::exchange(_started, true)) return;
    // Turns an exception into a reason text, so a failure of the first key does not keep the
    // second from being tried or speech from becoming ready.
    auto attempt = [this](const QString &name) -> QString {
        try {
            return registerHotKey ? registerHotKey(name) : QString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    const QString pushToTalk = attempt(QStringLiteral("push-to-talk"));
    if (!pushToTalk.isEmpty()) qDebug().noquote() << "[voice] push-to-talk unavailable: " + pushToTalk;
    const QString agent = attempt(QStringLiteral("summon-agent"));
    if (!agent.isEmpty()) qDebug().noquote() << "[voice] agent hotkey unavailable: " + agent;
    // The engine has no settings of its own to refuse: the server speaks at its normal rate,
    // volume and pitch, and a speak call ends when the speech has.
    _ttsReady = true;
}

QCoro::Task<> DesktopVoiceService::speak(QString text) {
    if (!_ttsReady) co_return;
    const QString spoken = cleanForSpeech(text);
    // A reply made only of marks, such as "***", leaves nothing to say.
    if (spoken.isEmpty()) co_return;
    _speaking = true;
    try {
        auto speaking = _tts->speak(spoken);
        co_await std::move(speaking);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] speak failed: " + QString::fromUtf8(e.what());
    }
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
    // The order matters. Code fences go while their backticks still exist, as the marks step
    // removes them. Images go before links, or "![cat](x)" would be read as "!cat". Links go
    // before bare addresses, which would otherwise swallow the closing bracket of a link.
    QString t = fence.replace(reply, QStringLiteral(" (code omitted) "));
    t = image.replace(t, QStringLiteral(" "));
    t = link.replace(t, QStringLiteral("$1"));
    t = address.replace(t, QStringLiteral(" a link "));
    t = marks.replace(t, QString());
    // Bullets and numbers are matched at line starts, so they must go before the next step joins
    // paragraphs: "One\n\nTwo" becomes "One. Two".
    t = bullet.replace(t, QString());
    t = number.replace(t, QString());
    t = breaks.replace(t, QStringLiteral(". "));
    t = spaces.replace(t, QStringLiteral(" ")).trimmed();
    constexpr qsizetype limit = 700;
    if (t.size() <= limit) return t;
    qsizetype cut = -1;
    // Looks back from index 700 for the last sentence end; the text is longer than the limit here,
    // so that index exists.
    for (qsizetype i = std::min<qsizetype>(limit, t.size() - 1); i >= 0; --i) {
        const QChar c = t[i];
        if (c == u'.' || c == u'!' || c == u'?') {
            cut = i;
            break;
        }
    }
    // A mark at 650 keeps 651 characters. One at 150 would lose too much, so the text is cut at
    // 700 instead, as it is when no mark is found. The closing sentence comes on top of the limit.
    t = cut > 200 ? t.left(cut + 1) : t.left(limit);
    return t + QStringLiteral(" The rest is on screen.");
}

void DesktopVoiceService::pushToTalk() {
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[voice] push-to-talk"));
    qDebug().noquote() << "[voice] push-to-talk opens the agent; dictate with the composer's microphone";
}

} // namespace qh
