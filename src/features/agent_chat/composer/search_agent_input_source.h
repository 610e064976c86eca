#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// What the composer shows of the agent chat controller, and the requests it hands back.
// The controller feeds the values and answers the request signals; the composer never
// changes a value itself except the field's text (and the pending list, through the
// controller's own consume/remove/describe rules, which live here).
class SearchAgentInputSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat controller provides it")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(QVariantList pendingAttachments READ pendingAttachments NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(bool isUploadingAttachments READ isUploadingAttachments NOTIFY isUploadingAttachmentsChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString stopPhase READ stopPhase NOTIFY stopPhaseChanged)
    Q_PROPERTY(bool isOpeningConversation READ isOpeningConversation NOTIFY isOpeningConversationChanged)
    Q_PROPERTY(bool canStopTurn READ canStopTurn NOTIFY canStopTurnChanged)
    Q_PROPERTY(QString stopButtonLabel READ stopButtonLabel NOTIFY stopButtonLabelChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY composerHintChanged)
public:
    explicit SearchAgentInputSource(QObject *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    // Where the field's cursor stands; dictation types there and moves it past its words.
    int cursorPosition() const { return _cursor; }
    void setCursorPosition(int position);
    // Each entry a map with "type", "url", "title", "description" and "metadata".
    QVariantList pendingAttachments() const { return _pending; }
    void setPendingAttachments(const QVariantList &attachments);
    bool isUploadingAttachments() const { return _uploading; }
    void setUploadingAttachments(bool on);
    bool isRecording() const { return _recording; }
    void setRecording(bool on);
    bool isLoading() const { return _loading; }
    void setLoading(bool on);
    QString stopPhase() const { return _stopPhase; }
    void setStopPhase(const QString &phase);
    bool isOpeningConversation() const { return _opening; }
    void setOpeningConversation(bool on);
    bool canStopTurn() const { return _canStop; }
    void setCanStopTurn(bool on);
    QString stopButtonLabel() const { return _stopLabel; }
    void setStopButtonLabel(const QString &label);
    QString composerHint() const { return _hint; }
    void setComposerHint(const QString &hint);

    // A text another screen wants sent when the next composer appears (one use only). The
    // field's own leftovers (a draft, a failed message) are never sent without a tap.
    void setPendingAutoSend(const QString &text) { _autoSend = text; }
    std::optional<QString> takePendingAutoSend();

    // The pending list, emptied.
    Q_INVOKABLE QVariantList consumePendingImageAttachments();
    Q_INVOKABLE void removePendingImageAttachmentAt(int index);
    // The note trimmed; a blank note removes it.
    Q_INVOKABLE void updatePendingImageDescription(int index, const QString &text);

    Q_INVOKABLE void addAttachments() { emit addAttachmentsRequested(); }
    Q_INVOKABLE void pasteImageAttachment() { emit pasteImageRequested(); }
    Q_INVOKABLE void toggleRecording() { emit toggleRecordingRequested(); }
    Q_INVOKABLE void stopActiveAgentTask() { emit stopRequested(); }
    Q_INVOKABLE void clearCurrentResponse() { emit clearCurrentResponseRequested(); }
    Q_INVOKABLE void submitQuery(const QString &text, const QVariantList &attachments) {
        emit submitRequested(text, attachments);
    }
    // Every edit of the field.
    Q_INVOKABLE void update() { emit updated(); }

signals:
    void textChanged();
    void cursorPositionChanged();
    void pendingAttachmentsChanged();
    void isUploadingAttachmentsChanged();
    void isRecordingChanged();
    void isLoadingChanged();
    void stopPhaseChanged();
    void isOpeningConversationChanged();
    void canStopTurnChanged();
    void stopButtonLabelChanged();
    void composerHintChanged();

    void submitRequested(const QString &text, const QVariantList &attachments);
    // The composer should take the keyboard focus.
    void focusRequested();
    void addAttachmentsRequested();
    void pasteImageRequested();
    void toggleRecordingRequested();
    void stopRequested();
    void clearCurrentResponseRequested();
    void updated();

private:
    QString _text;
    int _cursor = -1;
    QVariantList _pending;
    bool _uploading = false;
    bool _recording = false;
    bool _loading = false;
    QString _stopPhase;
    bool _opening = false;
    bool _canStop = false;
    QString _stopLabel = QStringLiteral("Stop");
    QString _hint = QStringLiteral("Message");
    std::optional<QString> _autoSend;
};

} // namespace qh
