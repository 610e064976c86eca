#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh {

class TextToSpeech;
namespace platform::os { class GlobalHotKeys; }

// The agent from anywhere on the computer: Ctrl+Shift+A summons it, Ctrl+Shift+M starts and
// stops dictation into its composer, and the reply to a message dictated that way is read
// aloud. Once per process.
class DesktopVoiceService {
public:
    // The chat controller as this service uses it.
    struct Chat {
        const void *identity = nullptr;
        std::function<bool()> isRecording;
        std::function<QCoro::Task<>()> toggleRecording;
        std::function<QString()> composerText;
        // Cursor at the end of the composer's text and the keyboard focus in it.
        std::function<void()> focusComposerEnd;
        std::function<QString()> replyText;
        // Calls back with the turn-running flag on every change.
        std::function<platform::Subscription(std::function<void(bool running)>)> watchTurn;
    };
    // Where the chat comes from: the application registers one in platform::Registry at
    // start-up; without one, push-to-talk only opens the agent.
    class ChatSource {
    public:
        virtual ~ChatSource() = default;
        // None while the chat does not exist yet.
        virtual std::optional<Chat> chat() = 0;
    };

    static DesktopVoiceService &instance();
    DesktopVoiceService();
    ~DesktopVoiceService();

    void start();
    // Lets go of the system-wide hot keys (the app quits, or its display goes away).
    void stop();
    // Opens the agent and toggles push-to-talk dictation.
    void pushToTalk();
    QCoro::Task<> togglePushToTalk();
    bool isStarted() const { return _started; }
    bool dictating() const { return _dictating; }
    bool speakNextReply() const { return _speakNextReply; }

    QCoro::Task<> speak(QString text);
    QCoro::Task<> stopSpeaking();
    bool ttsReady() const { return _ttsReady; }
    bool speaking() const { return _speaking; }
    TextToSpeech &tts() { return *_tts; }

    // A reply as it is read aloud: no code, links by their words, no markdown marks, at most
    // about 700 characters.
    static QString cleanForSpeech(const QString &reply);

    // ---- Seams ----
    // Drops every hot key of the app.
    std::function<void()> removeHotKeys;
    // Registers one system-wide hot key (X keysym, modifiers of GlobalHotKeys); empty text on
    // success, else why not.
    std::function<QString(const QString &id, unsigned keysym, unsigned modifiers, std::function<void()> onPress)> registerHotKey;
    // Opens the agent (AgentDockController.open).
    std::function<QCoro::Task<>()> openAgent;
    // When opening the dock fails: the shell's agent page.
    std::function<void()> showAgentPage;
    std::function<std::optional<Chat>()> chat;

private:
    void watchReplies(const Chat &chat);

    bool _started = false;
    bool _ttsReady = false;
    bool _speaking = false;
    bool _speakNextReply = false;
    bool _dictating = false;
    bool _replySpoken = true;
    const void *_watched = nullptr;
    std::optional<platform::Subscription> _replyWorker;
    std::unique_ptr<TextToSpeech> _tts;
    std::unique_ptr<platform::os::GlobalHotKeys> _hotKeys;
};

} // namespace qh
