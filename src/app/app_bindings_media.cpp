#include "app/app_bindings.h"

#include <chrono>
#include <stdexcept>
#include "features/agent_chat/controller/media_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/agent_generated_video_publisher.h"
#include "features/agent_chat/turn/cards/agent_image_card_model.h"
#include "features/agent_chat/turn/cards/agent_music_card_model.h"
#include "platform/async/with_timeout.h"
#include "platform/registry/registry.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/chat/image_take_service.h"
#include "kit/controls/custom_toast.h"

namespace qh {

void AppBindings::installMediaHooks() {
    // The image card's Regenerate goes to the chat controller that drew it.
    AgentImageCardModel::TakeHooks takes;
    takes.addImageTake = [](QObject *source, QString aspect, std::optional<Json> context, QString url, QString prompt,
                            QStringList references) -> QCoro::Task<Json> {
        QPointer<SearchAgentController> controller = qobject_cast<SearchAgentController *>(source);
        if (!controller) throw std::runtime_error("no chat to make the take in");
        auto adding = controller->addImageTake(aspect, std::move(context), url, prompt, references);
        Json made = co_await std::move(adding);
        co_return made;
    };
    takes.messageFor = [](std::exception_ptr failure) {
        return ImageTakeService::messageFor(failure, QStringLiteral("The picture could not be made. Try again."));
    };
    takes.measureAspect = [](QString url) -> QCoro::Task<QString> {
        using namespace std::chrono_literals;
        auto measuring = platform::withTimeoutOr(ImageTakeService::aspectOfUrl(url), 10s, QString());
        QString aspect = co_await std::move(measuring);
        co_return aspect;
    };
    platform::Registry &registry = platform::Registry::instance();
    registry.put(std::make_shared<AgentImageCardModel::TakeHooks>(std::move(takes)), {.permanent = true});

    // The song card's Regenerate, likewise, for songs of the agent's own music runs.
    AgentMusicCardModel::TakeHooks songs;
    songs.addMusicTake = [](QObject *source, std::optional<Json> context, QString url, QString lyrics, QString style,
                            QString title) -> QCoro::Task<Json> {
        QPointer<SearchAgentController> controller = qobject_cast<SearchAgentController *>(source);
        if (!controller) throw std::runtime_error("no chat to make the take in");
        auto adding = controller->addMusicTake(std::move(context), url, lyrics, style, title);
        Json made = co_await std::move(adding);
        co_return made;
    };
    songs.canTake = [](const std::optional<Json> &context) { return !media_rules::songGenerationIds(context).isEmpty(); };
    songs.messageFor = [](std::exception_ptr failure) {
        return ImageTakeService::messageFor(failure, QStringLiteral("Couldn't make a new take. Try again."));
    };
    registry.put(std::make_shared<AgentMusicCardModel::TakeHooks>(std::move(songs)), {.permanent = true});

    // The agent's image_generation tool makes its pictures the way the image card's takes do;
    // the service's own refusal (no picture model set, no credits) goes back to the model.
    using Dispatcher = LocalToolDispatcher;
    Dispatcher::ImageMaker maker;
    maker.make = [](Dispatcher::ImageMaker::Request request) -> QCoro::Task<Dispatcher::ImageMaker::Take> {
        ImageTake take;
        try {
            auto making = ImageTakeService::generate(request.aspectRatio, request.isEdit, request.prompt, request.references);
            take = co_await std::move(making);
        } catch (const ImageTakeException &refused) {
            throw Dispatcher::ImageRefused(refused.message().toStdString());
        }
        co_return Dispatcher::ImageMaker::Take{take.url, take.modelId.value_or(QString())};
    };
    maker.aspectOf = [](QString url) -> QCoro::Task<QString> {
        auto measuring = ImageTakeService::aspectOfUrl(std::move(url));
        QString aspect = co_await std::move(measuring);
        co_return aspect;
    };
    maker.cleanStorageUrl = &ChatAttachmentUploader::cleanStorageUrl;
    registry.put(std::make_shared<Dispatcher::ImageMaker>(std::move(maker)), {.permanent = true});

    // The video publisher shows its outcome with the app's own snackbar and toast.
    AgentGeneratedVideoPublisher::Hooks publish;
    publish.snackbar = [](QString message, QString title, std::optional<QColor> background, std::chrono::milliseconds duration) {
        showBottomSnackbar(message, title, background, duration);
    };
    publish.errorToast = [](QString message) { showErrorToast(message); };
    registry.put(std::make_shared<AgentGeneratedVideoPublisher::Hooks>(std::move(publish)), {.permanent = true});
}

} // namespace qh
