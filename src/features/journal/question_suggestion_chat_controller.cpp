#include "features/journal/question_suggestion_chat_controller.h"

#include "features/home/home_controller.h"
#include "platform/registry/registry.h"

namespace qh {

QuestionSuggestionChatController::QuestionSuggestionChatController() {
    platform::Registry::instance().obtain<HomeController>();
}

std::shared_ptr<QuestionSuggestionChatController> QuestionSuggestionChatController::ensureRegistered() {
    // Built before the lookup, so a second screen still makes (and drops) one.
    auto made = std::make_shared<QuestionSuggestionChatController>();
    return platform::Registry::instance().put(std::move(made));
}

} // namespace qh
