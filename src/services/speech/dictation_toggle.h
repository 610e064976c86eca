#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh {

class DictationSession;
class DictationTarget;
class SpeechToText;

// Dictation for a screen's text box: an on/off switch around a DictationSession on that box,
// notifying at every change (listening, and every word the session writes). The mic button
// and the listening bar follow it. UI thread only.
class DictationToggle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the text box that owns it")
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
public:
    using ErrorCallback = std::function<void(const QString &)>;
    // Dictates into `field` through the process's speech engine, or `engine` when given (tests).
    DictationToggle(std::shared_ptr<DictationTarget> field, ErrorCallback onError, QObject *parent = nullptr,
                    std::shared_ptr<SpeechToText> engine = {});
    ~DictationToggle() override;

    bool listening() const { return _listening; }
    std::optional<platform::Timestamp> startedAt() const { return _startedAt; }
    DictationSession &session() { return *_session; }

    QCoro::Task<> start();
    QCoro::Task<> stop();
    // Stops when listening, else starts.
    QCoro::Task<> toggle();
    // Ends at once; words that arrive later are dropped, those written stay.
    void discard();
    // Discards and notifies no more (the box is going away).
    void dispose();

    // For the controls: started, not awaited.
    Q_INVOKABLE void requestToggle();
    Q_INVOKABLE void requestStop();

    static QString unavailableMessage() {
        return QStringLiteral("Speech recognition is not available on this device.");
    }

signals:
    void changed();

private:
    void notify();
    void onFatal(const QString &message);
    void onSessionChanged();
    void track();

    std::shared_ptr<DictationSession> _session;
    ErrorCallback _onError;
    bool _listening = false;
    bool _starting = false;
    bool _disposed = false;
    std::optional<platform::Timestamp> _startedAt;
};

} // namespace qh
