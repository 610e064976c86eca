#pragma once
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <qcorotask.h>
#include "services/chat/agent_chat_conversation.h"

namespace qh {

class SearchAgentController;

// The chat composer's draft: its text and cursor, the media picked or pasted for the next
// message and whether an upload runs. The chat controller owns it and takes the draft when
// a message goes out; the page (DesktopAgentChat) hands it to the composer's view.
class ComposerState : public QObject {
    Q_OBJECT

public:
    explicit ComposerState(QObject *parent = nullptr);

    QString composerText() const { return _composerText; }
    void setComposerText(const QString &text) { _composerText = text; }
    QBindable<QString> bindableComposerText() { return &_composerText; }
    bool isUploadingAttachment() const { return _isUploadingAttachment; }
    QBindable<bool> bindableIsUploadingAttachment() { return &_isUploadingAttachment; }
    // Where the composer's cursor stands (the view reports it); dictation types there.
    int composerCursor() const { return _composerCursor; }
    void setComposerCursor(int position);

    const QList<ChatMediaAttachment> &pendingImageAttachments() const { return _pendingImageAttachments; }
    int pendingAttachmentCount() const { return static_cast<int>(_pendingImageAttachments.size()); }
    void setPendingImageAttachments(QList<ChatMediaAttachment> attachments);
    void removePendingImageAttachmentAt(int index);
    // The note trimmed; a blank note removes it.
    void updatePendingImageDescription(int index, const QString &text);
    // The pending list, emptied.
    QList<ChatMediaAttachment> consumePendingImageAttachments();

    // Picks files, uploads them and adds what arrived; one upload at a time.
    QCoro::Task<> addAttachments();
    // Uploads the clipboard's picture, if any, and adds it.
    QCoro::Task<> pasteImageAttachment();

    // The agent's text with a line per attached image (name, note, address) and how to use them.
    static QString buildQueryWithImageAttachmentContext(const QString &agentText,
                                                        const QList<ChatMediaAttachment> &attachments);

    // Asks the composer on screen to take the keyboard focus.
    void requestFocus() { emit focusRequested(); }

signals:
    void composerTextChanged();
    void focusRequested();
    void isUploadingAttachmentChanged();
    void pendingImageAttachmentsChanged();
    void composerCursorChanged();

private:
    friend class SearchAgentController;

    Q_OBJECT_BINDABLE_PROPERTY(ComposerState, QString, _composerText, &ComposerState::composerTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ComposerState, bool, _isUploadingAttachment, &ComposerState::isUploadingAttachmentChanged)
    QList<ChatMediaAttachment> _pendingImageAttachments;
    int _composerCursor = -1;
};

} // namespace qh
