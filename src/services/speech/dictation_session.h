#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/time/clock.h"

namespace qh {

class DictationTarget;
class SpeechToText;
namespace platform {
template <typename T> class ResultSlot;
}

// Speech typed into one text field at its cursor while the person may keep typing in it. The
// words of the utterance in progress show as they are recognised and are replaced by each newer
// result; a final result banks them. Text the person types or moves meanwhile stays theirs, and
// dictation goes on at the new cursor. Listening is restarted across the engine's own pauses.
// UI thread only.
class DictationSession : public QObject {
    Q_OBJECT
public:
    using Update = std::function<void()>;
    using Fatal = std::function<void(const QString &)>;
    static constexpr platform::Micros FinishWait{2'500'000};
    static constexpr platform::Micros RestartPause{100'000};

    DictationSession(std::shared_ptr<SpeechToText> engine, std::shared_ptr<DictationTarget> target, Update onUpdate,
                     Fatal onFatal, QString localeId = QStringLiteral("en_US"), QObject *parent = nullptr);
    ~DictationSession() override;

    // True when listening began (also when it already listens); false when recognition is not
    // available or could not start.
    QCoro::Task<bool> start();
    // Stops listening and waits up to FinishWait for the last words, which stay.
    QCoro::Task<> stop();
    // Stops at once; words that arrive afterwards are dropped.
    void discard();

    bool isListening() const { return _active; }
    bool isFinishingStop() const { return _stopping; }
    // Why the last start said no, from the engine; empty when it cannot tell.
    QString unavailableReason() const;

    // Errors that mean the microphone cannot be used end the dictation.
    static bool isMicrophoneError(const QString &error);

    // The text rules, public for their tests.
    static QString join(const QStringList &pieces, bool keepLeft = false);
    static QString letters(const QString &text);
    static QString visibleLive(const QString &live, int skipLetters);
    static bool sameSpeech(const QString &a, const QString &b);

private:
    void onResult(const QString &words, bool final);
    void onError(const QString &error);
    void onListeningEnded();
    void takeInsertionPoint();
    void render();
    void bank();
    void rebaseOnEdit();
    void fatal(const QString &message);
    QCoro::Task<> restart();
    QCoro::Task<> finishStop();
    void notify();

    std::shared_ptr<SpeechToText> _engine;
    std::shared_ptr<DictationTarget> _target;
    Update _onUpdate;
    Fatal _onFatal;
    QString _localeId;
    bool _initialized = false;
    bool _active = false;
    bool _stopping = false;
    bool _starting = false;
    bool _restarting = false;
    QString _prefix, _suffix, _banked, _live, _lastRendered, _carry;
    int _skipLetters = 0;
    std::shared_ptr<platform::ResultSlot<void>> _finalWaiter;
    std::shared_ptr<platform::ResultSlot<void>> _pendingStop;
    QList<QMetaObject::Connection> _connections;
};

} // namespace qh
