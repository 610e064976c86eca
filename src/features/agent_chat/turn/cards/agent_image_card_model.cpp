/*
 * Feeds one picture card in the view from an AgentImageCardState that this class keeps filled. The
 * setters for the attachment, the generating flag, the aspect and the take source store their
 * value and go through rebuild(), which hands the state a whole new input; the tray's edits go
 * straight to the state. Both paths end in the single changed() signal, on which the view reads
 * its properties again. Regenerating and downloading are coroutines that can outlast the card, so
 * they look at a QPointer or the shared alive flag before touching it after a wait.
 */
#include "features/agent_chat/turn/cards/agent_image_card_model.h"
#include "platform/registry/registry.h"

#include <QJsonDocument>
#include <QPointer>
#include <stdexcept>
#include "features/agent_chat/turn/media/media_urls.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

namespace {

// The registered hooks; a missing one reads as not there.
AgentImageCardModel::TakeHooks imageTakeHooks() {
    const auto hooks = platform::Registry::instance().tryFind<AgentImageCardModel::TakeHooks>();
    return hooks ? *hooks : AgentImageCardModel::TakeHooks{};
}

} // namespace

// Running coroutines hold their own copy of this shared flag, so it can still be read, as false,
// once the card itself is gone.
AgentImageCardModel::~AgentImageCardModel() { *_alive = false; }

// Goes through rebuild() because the state's input carries canRegenerate, which follows from
// having a source.
void AgentImageCardModel::setTakeSource(QObject *source) {
    if (_takeSource == source) return;
    _takeSource = source;
    rebuild();
}

// The text is held twice: here for the view to read back, and in the state for the next take. An
// equal text returns early, so a two-way binding settles instead of signalling again.
void AgentImageCardModel::setPromptText(const QString &text) {
    if (_promptText == text) return;
    _promptText = text;
    _state.setPromptText(text);
    emit changed();
}

// A label outside the supported list is stored as an empty aspect, not as no choice: the state's
// optional then holds an empty string.
void AgentImageCardModel::chooseAspect(const QString &label) {
    _state.chooseAspect(AgentImageCardState::supportedAspects().contains(label) ? label : QString());
    emit changed();
}

void AgentImageCardModel::regenerate() { platform::fireAndForget(runRegenerate(), QStringLiteral("[image card] regenerate")); }

QCoro::Task<> AgentImageCardModel::runRegenerate() {
    const TakeHooks take = imageTakeHooks();
    if (!_takeSource || !take.addImageTake) co_return;
    QPointer<AgentImageCardModel> self(this);
    std::shared_ptr<bool> alive = _alive;
    // Source, context and address are taken before any wait, so a new attachment arriving
    // meanwhile doesn't change what this take is made from.
    QPointer<QObject> source = _takeSource;
    const std::optional<Json> context = _state.input().context;
    const QString url = _state.input().url;
    AgentImageCardState::Hooks hooks;
    // The state decides when to call this, so the source is looked at again here. The captures are
    // read only before the wait; the arguments change order, since addImageTake wants the aspect
    // first and the prompt after the address.
    hooks.regenerate = [source, context, url, add = take.addImageTake](QString prompt, QStringList refs,
                                                                       QString aspect) -> QCoro::Task<Json> {
        if (!source) throw std::runtime_error("the chat is gone");
        auto adding = add(source.data(), aspect, context, url, prompt, refs);
        Json made = co_await std::move(adding);
        co_return made;
    };
    hooks.measureAspect = take.measureAspect;
    hooks.messageFor = take.messageFor;
    // A QCoro task runs as soon as it is called, up to its first real wait, so the state has
    // already moved on when changed() is sent next. Awaiting it directly would delay that signal
    // until the take was finished.
    auto running = _state.runRegenerate(std::move(hooks), [alive] { return *alive; });
    // The card shows "Generating…" from the first step on.
    emit changed();
    co_await std::move(running);
    if (self) emit self->changed();
}

void AgentImageCardModel::setAttachment(const QVariantMap &a) {
    _attachment = a;
    rebuild();
}

void AgentImageCardModel::setGenerating(bool g) {
    if (_generating == g) return;
    _generating = g;
    rebuild();
}

void AgentImageCardModel::setAspectRatio(const QString &a) {
    if (_aspectRatio == a) return;
    _aspectRatio = a;
    rebuild();
}

// Builds the input from nothing each time, so a key that has left the attachment also leaves the
// state.
void AgentImageCardModel::rebuild() {
    AgentImageCardState::Input in;
    in.url = _attachment.value("url").toString();
    in.title = _attachment.value("title").toString();
    in.executionId = _attachment.value("execution_id").toString();
    const QVariant ctx = _attachment.value("context");
    // The state works on Json, so the variant map is written out as text and parsed again. A
    // missing or null context stays unset.
    if (ctx.isValid() && !ctx.isNull())
        in.context = parseJson(QJsonDocument::fromVariant(ctx.toMap()).toJson(QJsonDocument::Compact));
    in.generating = _generating;
    in.aspectRatio = _aspectRatio;
    in.canRegenerate = _takeSource != nullptr;
    _state.setInput(in);
    emit changed();
}

// A blank id counts as none: "  " gives "agent_chat", while " run7 " gives "run7".
QString AgentImageCardModel::referenceScope() const {
    const QString exec = _attachment.value("execution_id").toString().trimmed();
    return exec.isEmpty() ? QStringLiteral("agent_chat") : exec;
}

void AgentImageCardModel::chooseReferences(const QStringList &urls) {
    _state.chooseReferences(urls);
    emit changed();
}

// Counts from the shown index, which is the picked one once there is a pick, so steps add up: from
// index 1, a delta of 1 picks 2.
void AgentImageCardModel::page(int delta) {
    _state.pick(_state.shownIndex() + delta);
    emit changed();
}

QVariantMap AgentImageCardModel::viewerFor(bool fromTray) const {
    const auto text = [&](const char *key) { return _attachment.value(QLatin1String(key)).toString(); };
    // Saved from the viewer under the name the card's own download uses.
    if (fromTray) return {{QStringLiteral("url"), shownUrl()}, {QStringLiteral("title"), QString()}, {QStringLiteral("downloadTitle"), _state.downloadTitle()}};
    // An address that can't be resolved is handed over as it stands, so the viewer still gets the
    // attachment's own word.
    const QString url = text("url");
    return {{QStringLiteral("url"), MediaUrls::resolveMediaUrl(url).value_or(url)},
            {QStringLiteral("title"), text("title")},
            {QStringLiteral("downloadTitle"), _state.downloadTitle()}};
}

void AgentImageCardModel::download() {
    if (_saving) return;
    const auto url = MediaUrls::resolveMediaUrl(_state.shownUrl());
    if (!url) {
        ThreadNotice::show(QStringLiteral("This image has no downloadable link yet."), {}, true);
        return;
    }
    // Set before the coroutine starts, so a second call returns at the top while a save is
    // running.
    _saving = true;
    emit changed();
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine's frame, while captures would go with the lambda object when download() returns.
    auto run = [](QPointer<AgentImageCardModel> self, QString title, QString u) -> QCoro::Task<> {
        auto saving = ThreadNotice::downloadMediaFromThread(self.data(), QStringLiteral("image"),
                                                            title.isEmpty() ? std::nullopt : std::optional<QString>(title), u);
        co_await std::move(saving);
        if (!self) co_return;
        self->_saving = false;
        emit self->changed();
    };
    platform::fireAndForget(run(QPointer(this), _state.downloadTitle(), *url), QStringLiteral("[image card]"));
}

} // namespace qh
