#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh {

// Speech-to-text into one text field, as the dictation controls see it: a listening flag with
// a notification at each change, toggle and stop. Recognition itself is a hook; the base class
// asks the platform's SpeechToText engine, which reports "not available" on this desktop.
// Still to come: typing through a DictationSession into the field it belongs to.
class DictationToggle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the text box that owns it")
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
public:
    using ErrorCallback = std::function<void(const QString &)>;
    explicit DictationToggle(ErrorCallback onError = {}, QObject *parent = nullptr);

    bool listening() const { return _listening; }

    QCoro::Task<> toggle();
    QCoro::Task<> stop();
    // For the controls: started, not awaited.
    Q_INVOKABLE void requestToggle();
    Q_INVOKABLE void requestStop();

    static QString unavailableMessage() {
        return QStringLiteral("Speech recognition is not available on this device.");
    }

signals:
    void changed();

protected:
    // Starts recognition into the field; false when it cannot start.
    virtual QCoro::Task<bool> startRecognition();
    // Ends the running recognition; the recognised text stays in the field.
    virtual QCoro::Task<> finishRecognition();

private:
    void setListening(bool listening);
    ErrorCallback _onError;
    bool _listening = false;
    bool _active = false;
    platform::Timestamp _startedAt;
};

} // namespace qh
