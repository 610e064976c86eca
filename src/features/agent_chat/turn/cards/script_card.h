#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QQmlParserStatus>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "features/agent_chat/turn/steps/user_document.h"
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

// The live card of a video script in the chat: the words to say, kept in the script document,
// saved shortly after the person stops typing; the recording itself happens on the phone.
class ScriptCard : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScriptCardState)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString scriptId READ scriptId WRITE setScriptId NOTIFY changed)
    Q_PROPERTY(QString script READ script WRITE setScript NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY changed)
public:
    static constexpr int AutosaveMs = 1200;

    struct Hooks {
        using SaveFn = std::function<QCoro::Task<bool>(QString scriptId, QString text)>;
        SaveFn save;
        std::function<void(QString text)> toast;
    };

    explicit ScriptCard(QObject *parent = nullptr);
    ~ScriptCard() override;
    void setHooks(Hooks hooks);

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Starts following the script document (the view does it once it is built).
    void start();

    QString scriptId() const { return _scriptId; }
    void setScriptId(const QString &id);
    QString script() const { return _script; }
    // The event's script starts the field; the document takes over from there.
    void setScript(const QString &script);
    QString title() const { return _title; }
    void setTitle(const QString &title);
    QString text() const { return _text; }
    // Every change of the field's text.
    void setText(const QString &text);

    QString headerTitle() const { return titleOf(_title); }
    QString statusWord() const { return statusWordFor(saving(), dirty(), _savedOnce); }
    QString tone() const { return toneFor(saving(), dirty(), _savedOnce); }
    bool editable() const { return !_scriptId.isEmpty(); }
    bool dirty() const { return !_scriptId.isEmpty() && _text.trimmed() != _saved.trimmed(); }
    bool saving() const { return _inFlightText.has_value(); }
    QString notice() const { return _notice; }
    bool noticeIsError() const { return _noticeIsError; }
    bool autosavePending() const { return _typingTimer.isActive(); }

    Q_INVOKABLE void save();
    Q_INVOKABLE void record();
    Q_INVOKABLE void copy();
    // The field lost focus: what was typed is stored.
    Q_INVOKABLE void focusLost();
    Q_INVOKABLE static int linesThatFit(double cardHeight, double fieldBoxHeight, double viewportHeight, double lineHeight);

    QCoro::Task<bool> saveNow();
    QCoro::Task<bool> saveIfEdited();
    QCoro::Task<> recordNow();

    // What the script document says, as the card reads it.
    void applyDocument(const Json &doc);

    // ---- rules
    static QString titleOf(const QString &title);
    static QString statusWordFor(bool saving, bool dirty, bool savedOnce);
    static QString toneFor(bool saving, bool dirty, bool savedOnce);
    // Writes the text into users/{uid}/video_scripts/{scriptId}; never creates the document.
    static QCoro::Task<bool> saveToRecord(QString scriptId, QString text);

signals:
    void changed();
    void textChanged();

private:
    void _toast(const QString &text);
    void _settle(const QString &text, bool ok);
    static QCoro::Task<bool> _write(QPointer<ScriptCard> self, Hooks::SaveFn save, QString scriptId, QString text);

    Hooks _hooks;
    QString _scriptId;
    QString _script;
    QString _title;
    QString _text;
    QString _saved;
    QString _lastText;
    // The running save and the text it writes; a save runs while the text is set.
    platform::SharedTask<bool> _inFlight;
    std::optional<QString> _inFlightText;
    bool _savedOnce = false;
    bool _scriptSet = false;
    QString _notice;
    bool _noticeIsError = false;
    QTimer _typingTimer;
    FollowedUserDocument _document{this, QStringLiteral("video_scripts"), [this](const Json &doc) { applyDocument(doc); }};
};

} // namespace qh
