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

// Speech typed into one text field at its cursor. Words of the utterance in progress show as
// they are recognised and are replaced by each newer result; a final result fixes them.
// UI thread only.
class DictationSession : public QObject {
    Q_OBJECT
public:
    using Update = std::function<void()>;
    using Fatal = std::function<void(const QString &)>;
    static constexpr platform::Micros FinishWait{2'500'000};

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

    bool isListening() const { return _listening; }
    bool isFinishingStop() const { return _finishing; }

    // Errors that mean the microphone cannot be used end the dictation.
    static bool isMicrophoneError(const QString &error);

private:
    void onResult(const QString &words, bool final);
    void onError(const QString &error);
    void onListeningEnded();
    void place(const QString &words, bool final);
    void notify();

    std::shared_ptr<SpeechToText> _engine;
    std::shared_ptr<DictationTarget> _target;
    Update _onUpdate;
    Fatal _onFatal;
    QString _localeId;
    std::optional<bool> _available;
    bool _listening = false;
    bool _finishing = false;
    bool _starting = false;
    // The field around the words being dictated.
    QString _before, _after;
    std::shared_ptr<platform::ResultSlot<void>> _lastWords;
    QList<QMetaObject::Connection> _connections;
};

} // namespace qh
