/*
 * Feeds the picture card's inputs into its state object and handles paging and downloading. The
 * setters store their value and call rebuild(), which passes a complete new input to the state and
 * then signals the view. Downloading runs as a detached coroutine guarded by _saving.
 */
#include "features/main/view/search_agent/widgets/agent_image_card_model.h"

#include <QJsonDocument>
#include <QPointer>
#include "features/main/view/search_agent/widgets/media_urls.h"
#include "features/main/view/search_agent/widgets/thread_notice.h"
#include "platform/async/fire_and_forget.h"

namespace qh {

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

void AgentImageCardModel::rebuild() {
    AgentImageCardState::Input in;
    in.url = _attachment.value("url").toString();
    in.title = _attachment.value("title").toString();
    in.executionId = _attachment.value("execution_id").toString();
    const QVariant ctx = _attachment.value("context");
    // The context goes through JSON text to turn a Qt map into the Json type the state takes. When
    // it is missing or null, in.context keeps its default.
    if (ctx.isValid() && !ctx.isNull())
        in.context = parseJson(QJsonDocument::fromVariant(ctx.toMap()).toJson(QJsonDocument::Compact));
    in.generating = _generating;
    in.aspectRatio = _aspectRatio;
    _state.setInput(in);
    emit changed();
}

void AgentImageCardModel::page(int delta) {
    // The step is relative: with index 1 shown, a delta of -1 asks for index 0. The range is left
    // to pick().
    _state.pick(_state.shownIndex() + delta);
    emit changed();
}

void AgentImageCardModel::download() {
    // One save at a time: the flag is set before the coroutine starts and cleared only when the
    // download has ended.
    if (_saving) return;
    const auto url = MediaUrls::resolveMediaUrl(_state.shownUrl());
    if (!url) {
        ThreadNotice::show(QStringLiteral("This image has no downloadable link yet."), {}, true);
        return;
    }
    _saving = true;
    emit changed();
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the first suspension. The QPointer
    // covers the card being destroyed during the download.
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
