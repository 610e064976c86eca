/*
 * Holds the composer's behaviour between the input field and its source, which owns the text,
 * attachments and chat state. The source's signals are passed on as one stateChanged, and a
 * pending video also starts a question to DesktopLink whose answer shapes the video hint. Enter
 * leads through handleKey to submitCurrentQuery, while a pre-filled text is sent by a timer
 * started once the component is complete. Without a source the methods do nothing or answer empty.
 */
#include "features/agent_chat/thread/chat_trim.h"
#include "features/agent_chat/composer/search_agent_input_presenter.h"
#include <QPointer>
#include "platform/async/fire_and_forget.h"

namespace qh {

SearchAgentInputPresenter::SearchAgentInputPresenter(QObject *parent) : QObject(parent) {}

SearchAgentInputPresenter::~SearchAgentInputPresenter() { _autoSendTimer.cancel(); }

void SearchAgentInputPresenter::setSource(SearchAgentInputSource *source) {
    if (source == _source) return;
    // The old source's connections go first, else it would keep driving this presenter after the
    // switch.
    for (const auto &c : _watch) disconnect(c);
    _watch.clear();
    _source = source;
    if (_source) {
        using S = SearchAgentInputSource;
        for (auto signal : {&S::textChanged, &S::pendingAttachmentsChanged, &S::isUploadingAttachmentsChanged,
                            &S::isRecordingChanged, &S::isLoadingChanged, &S::stopPhaseChanged, &S::canStopTurnChanged})
            _watch.append(connect(_source, signal, this, &SearchAgentInputPresenter::stateChanged));
        _watch.append(connect(_source, &S::pendingAttachmentsChanged, this, &SearchAgentInputPresenter::followDesktopLink));
    }
    emit sourceChanged();
    emit stateChanged();
    // Run for a null source too, since that drops the answer kept for the previous source's video.
    followDesktopLink();
}

// Asks for the desktop's status once per stretch with a pending video. Raising the generation when
// the last video goes makes a late answer void: a question sent with 0 is ignored once the count
// is 1, and a video added afterwards asks again with 1.
void SearchAgentInputPresenter::followDesktopLink() {
    if (!hasPendingVideo()) {
        if (_askingLink || _linkStatus) ++_linkGeneration;
        _askingLink = false;
        _linkStatus.reset();
        return;
    }
    // The attachments can change many times while a video is pending; one question or answer is
    // enough.
    if (_askingLink || _linkStatus) return;
    _askingLink = true;
    platform::fireAndForget(askDesktopLink(_linkGeneration), QStringLiteral("[composer] desktop link"));
}

QCoro::Task<> SearchAgentInputPresenter::askDesktopLink(int generation) {
    QPointer<SearchAgentInputPresenter> self(this);
    auto asking = DesktopLink::instance().status();
    const DesktopStatus status = co_await std::move(asking);
    // The presenter may be gone, or the video removed, by the time the answer arrives.
    if (!self || self->_linkGeneration != generation) co_return;
    self->_askingLink = false;
    self->_linkStatus = status;
    emit self->stateChanged();
}

// Until this presenter has its own answer, the link's last known status stands in, so the hint can
// appear before the reply.
std::optional<DesktopStatus> SearchAgentInputPresenter::desktopStatus() const {
    return _linkStatus ? _linkStatus : DesktopLink::instance().last();
}

bool SearchAgentInputPresenter::hasSomethingToSend() const {
    return _source && (!ChatTrim::trim(_source->text()).isEmpty() || !_source->pendingAttachments().isEmpty());
}

bool SearchAgentInputPresenter::showVideoHint() const { return hasPendingVideo() && desktopStatus().has_value(); }

bool SearchAgentInputPresenter::hasPendingVideo() const {
    if (!_source) return false;
    for (const QVariant &a : _source->pendingAttachments())
        if (ChatTrim::trim(a.toMap().value(QStringLiteral("type")).toString()).toLower() == QLatin1String("video"))
            return true;
    return false;
}

QString SearchAgentInputPresenter::videoHint() const {
    if (const std::optional<DesktopStatus> status = desktopStatus(); status && status->can(QStringLiteral("open_editor")))
        return QStringLiteral("Ask me to open this on ") + status->label() + QStringLiteral(" and it lands on the timeline.");
    return QStringLiteral("Video editing happens on your computer — open Quarnhold there and I can put this on the timeline.");
}

// Both checks come before the attachments are consumed, so a refused send keeps them for the next
// try. Text alone or attachments alone are enough to send.
void SearchAgentInputPresenter::submitCurrentQuery() {
    if (!_source) return;
    if (_source->isUploadingAttachments()) {
        emit infoToast(QStringLiteral("Your files are still uploading. Send again in a moment."));
        return;
    }
    if (_source->isOpeningConversation()) {
        emit infoToast(QStringLiteral("This chat is still opening. Send again in a moment."));
        return;
    }
    const QString text = ChatTrim::trim(_source->text());
    const QVariantList attachments = _source->consumePendingImageAttachments();
    if (!text.isEmpty() || !attachments.isEmpty()) _source->submitQuery(text, attachments);
}

// True tells the caller that the key is used up. Shift+Enter is left to the field, while a plain
// Enter is used up even when there is nothing to send.
bool SearchAgentInputPresenter::handleKey(int key, int modifiers) {
    if (!_source) return false;
    if (key == Qt::Key_V && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        _source->pasteImageAttachment();
        return false;  // text on the clipboard is still pasted into the field
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (modifiers & Qt::ShiftModifier) return false;
    if (hasSomethingToSend()) submitCurrentQuery();
    return true;  // Enter never inserts a line break
}

// An index out of range gives an empty map. The name is the original filename if that is a string,
// else the title unless null, else the kind: a "video" with filename "a.mp4" and title "Intro" is
// named "a.mp4".
QVariantMap SearchAgentInputPresenter::noteSheet(int index) const {
    if (!_source || index < 0 || index >= _source->pendingAttachments().size()) return {};
    const QVariantMap a = _source->pendingAttachments().at(index).toMap();
    const QString type = a.value(QStringLiteral("type")).toString();
    const QString kind = type == QLatin1String("video") || type == QLatin1String("audio") ? type : QStringLiteral("image");
    QString name = kind;
    const QVariant original = a.value(QStringLiteral("metadata")).toMap().value(QStringLiteral("original_filename"));
    if (original.typeId() == QMetaType::QString) name = original.toString();
    else if (const QString title = a.value(QStringLiteral("title")).toString(); !title.isNull()) name = title;
    static const QVariantMap hints{
        {QStringLiteral("video"), QStringLiteral("e.g. my intro clip — use the first 5 seconds")},
        {QStringLiteral("audio"), QStringLiteral("e.g. my voiceover — put it under the intro")},
        {QStringLiteral("image"), QStringLiteral("e.g. my logo — put it in the corner")},
    };
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("name"), name},
            {QStringLiteral("title"), QStringLiteral("Describe this ") + kind},
            {QStringLiteral("hint"), hints.value(kind)},
            {QStringLiteral("note"), a.value(QStringLiteral("description")).toString()}};
}

void SearchAgentInputPresenter::saveNote(int index, const QString &text) {
    if (!_source || index < 0 || index >= _source->pendingAttachments().size()) return;
    _source->updatePendingImageDescription(index, text);
}

bool SearchAgentInputPresenter::hasNote(const QVariantMap &attachment) {
    return !ChatTrim::trim(attachment.value(QStringLiteral("description")).toString()).isEmpty();
}

// Started here rather than in the constructor, when QML has not yet set the source.
void SearchAgentInputPresenter::componentComplete() {
    _complete = true;
    scheduleAutoSend();
}

void SearchAgentInputPresenter::scheduleAutoSend() {
    QPointer<SearchAgentInputPresenter> self(this);
    // The callback holds a guarded pointer, so firing after destruction does nothing.
    _autoSendTimer = platform::Clock::current().singleShot(AutoSendDelay, [self] {
        if (self) self->autoSend();
    });
}

// Unlike submitCurrentQuery, this sends no attachments and shows no toast when the chat is busy.
void SearchAgentInputPresenter::autoSend() {
    if (!_source) return;
    // Taken whether or not it can go now: a pre-fill never waits to surprise the person later.
    const std::optional<QString> text = _source->takePendingAutoSend();
    if (!text || text->isEmpty() || _source->isLoading() || _source->isOpeningConversation()) return;
    _source->clearCurrentResponse();
    _source->submitQuery(*text, {});
}

} // namespace qh
