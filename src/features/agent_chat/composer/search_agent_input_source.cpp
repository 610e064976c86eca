/*
 * Holds the composer's values and announces their changes, so that views bound to them follow.
 * Plain values go through setters stamped from one macro; the pending attachments can also be
 * consumed, removed or described, and those paths end in the same pendingAttachmentsChanged
 * signal. Requests such as submit or stop change nothing here and only go out as signals.
 */
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/composer/search_agent_input_source.h"

namespace qh {

SearchAgentInputSource::SearchAgentInputSource(QObject *parent) : QObject(parent) {}

// Assigning the value already held returns before the signal, so a two-way binding settles instead
// of notifying back and forth.
#define QH_INPUT_SETTER(Name, field, Type, signal)                                                                     \
    void SearchAgentInputSource::Name(Type value) {                                                                    \
        if (field == value) return;                                                                                   \
        field = value;                                                                                                 \
        emit signal();                                                                                                 \
    }
QH_INPUT_SETTER(setText, _text, const QString &, textChanged)
QH_INPUT_SETTER(setPendingAttachments, _pending, const QVariantList &, pendingAttachmentsChanged)
QH_INPUT_SETTER(setUploadingAttachments, _uploading, bool, isUploadingAttachmentsChanged)
QH_INPUT_SETTER(setRecording, _recording, bool, isRecordingChanged)
QH_INPUT_SETTER(setCursorPosition, _cursor, int, cursorPositionChanged)
QH_INPUT_SETTER(setLoading, _loading, bool, isLoadingChanged)
QH_INPUT_SETTER(setStopPhase, _stopPhase, const QString &, stopPhaseChanged)
QH_INPUT_SETTER(setOpeningConversation, _opening, bool, isOpeningConversationChanged)
QH_INPUT_SETTER(setCanStopTurn, _canStop, bool, canStopTurnChanged)
QH_INPUT_SETTER(setStopButtonLabel, _stopLabel, const QString &, stopButtonLabelChanged)
QH_INPUT_SETTER(setComposerHint, _hint, const QString &, composerHintChanged)
#undef QH_INPUT_SETTER

std::optional<QString> SearchAgentInputSource::takePendingAutoSend() {
    // Reading and emptying the slot are one step, so a second take gets nullopt.
    return std::exchange(_autoSend, std::nullopt);
}

QVariantList SearchAgentInputSource::consumePendingImageAttachments() {
    // The member is already empty when the signal goes out, so a listener that reads the list back
    // sees no attachments.
    QVariantList out = std::exchange(_pending, {});
    if (!out.isEmpty()) emit pendingAttachmentsChanged();
    return out;
}

void SearchAgentInputSource::removePendingImageAttachmentAt(int index) {
    if (index < 0 || index >= _pending.size()) return;
    _pending.removeAt(index);
    emit pendingAttachmentsChanged();
}

void SearchAgentInputSource::updatePendingImageDescription(int index, const QString &text) {
    if (index < 0 || index >= _pending.size()) return;
    // toMap() yields a copy, so the edited map has to be written back into the list below.
    QVariantMap a = _pending[index].toMap();
    const QString note = ChatTrim::trim(text);
    if (note.isEmpty()) a.remove(QStringLiteral("description"));
    else a.insert(QStringLiteral("description"), note);
    _pending[index] = a;
    emit pendingAttachmentsChanged();
}

} // namespace qh
