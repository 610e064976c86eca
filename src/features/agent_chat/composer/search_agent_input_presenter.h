#pragma once
#include <optional>
#include <qcorotask.h>
#include "services/device/channel/desktop_link.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include "features/agent_chat/composer/search_agent_input_source.h"
#include "platform/time/clock.h"

namespace qh {

// The composer's decisions: which action buttons show and are enabled, what a send does,
// what each key does, and the one-shot pre-filled send when the composer appears.
class SearchAgentInputPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(qh::SearchAgentInputSource *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool hasSomethingToSend READ hasSomethingToSend NOTIFY stateChanged)
    Q_PROPERTY(bool showStop READ showStop NOTIFY stateChanged)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showSendDuringTurn READ showSendDuringTurn NOTIFY stateChanged)
    Q_PROPERTY(bool showSend READ showSend NOTIFY stateChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showVideoHint READ showVideoHint NOTIFY stateChanged)
    Q_PROPERTY(QString videoHint READ videoHint NOTIFY stateChanged)
public:
    static constexpr auto AutoSendDelay = std::chrono::milliseconds(300);

    explicit SearchAgentInputPresenter(QObject *parent = nullptr);
    ~SearchAgentInputPresenter() override;

    SearchAgentInputSource *source() const { return _source; }
    void setSource(SearchAgentInputSource *source);

    bool hasSomethingToSend() const;
    bool showStop() const { return _source && _source->canStopTurn(); }
    bool stopEnabled() const { return showStop() && _source->stopPhase() != QLatin1String("stopping"); }
    bool showSendDuringTurn() const { return showStop() && hasSomethingToSend(); }
    bool showSend() const { return !showStop(); }
    bool sendEnabled() const { return showSend() && hasSomethingToSend(); }
    bool attachEnabled() const { return _source && !_source->isUploadingAttachments() && !_source->isLoading(); }
    // A video is pending and the desktop's status is known (the composer's own answer, else
    // the last one the link remembers while it asks).
    bool showVideoHint() const;
    // Offers to open the video on the person's computer when it is online with the editor,
    // else says editing happens there.
    QString videoHint() const;

    // Sends the field (trimmed) and the pending attachments, unless files are still uploading
    // or a thread is still opening (then an info toast, and everything stays).
    Q_INVOKABLE void submitCurrentQuery();
    // Key-down of the field: true when the key is consumed.
    Q_INVOKABLE bool handleKey(int key, int modifiers);

    // The note sheet of a pending attachment: kind, name, title, hint and note; empty when
    // the index is no longer valid.
    Q_INVOKABLE QVariantMap noteSheet(int index) const;
    Q_INVOKABLE void saveNote(int index, const QString &text);
    Q_INVOKABLE static bool hasNote(const QVariantMap &attachment);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sourceChanged();
    void stateChanged();
    void infoToast(const QString &message);

private:
    bool hasPendingVideo() const;
    std::optional<DesktopStatus> desktopStatus() const;
    // Asks the desktop link once while a video is pending; a video removed drops the ask.
    void followDesktopLink();
    QCoro::Task<> askDesktopLink(int generation);
    void scheduleAutoSend();
    void autoSend();

    QPointer<SearchAgentInputSource> _source;
    QList<QMetaObject::Connection> _watch;
    platform::TimerHandle _autoSendTimer;
    bool _complete = false;
    bool _askingLink = false;
    int _linkGeneration = 0;
    std::optional<DesktopStatus> _linkStatus;
};

} // namespace qh
