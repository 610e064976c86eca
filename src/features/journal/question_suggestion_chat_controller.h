#pragma once
#include <QObject>
#include <memory>

namespace qh {

// Registered by the journal screens when they are built. It holds nothing of its own; being
// made, it makes sure a home controller is registered for the screens that read one.
class QuestionSuggestionChatController : public QObject {
    Q_OBJECT
public:
    QuestionSuggestionChatController();

    // Registers one unless one is registered already (the new instance is then dropped).
    static std::shared_ptr<QuestionSuggestionChatController> ensureRegistered();
};

} // namespace qh
