#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/story/story_service.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

class StoryEditDialogState;

// Opens the edit dialog of a character or scene from its whole stored document. Each opener
// completes once the dialog is on screen (or the toast says the document could not be read);
// `onUpdated` runs after a save or delete went through.
class EditDialogs {
public:
    EditDialogs() = delete;

    static QCoro::Task<StoryEditDialogState *> showEditCharacterDialog(QString id, std::function<void()> onUpdated,
                                                                       platform::cloud::CloudDb *db = nullptr);
    static QCoro::Task<StoryEditDialogState *> showEditScenarioDialog(QString id, std::function<void()> onUpdated,
                                                                      platform::cloud::CloudDb *db = nullptr);

    // The document's fields in "characters" or "scenarios"; none when it is missing or unreadable.
    static QCoro::Task<std::optional<Json>> fetchCompleteData(StoryKind kind, QString id, platform::cloud::CloudDb *db = nullptr);

private:
    static QCoro::Task<StoryEditDialogState *> show(StoryKind kind, QString id, std::function<void()> onUpdated,
                                                    platform::cloud::CloudDb *db);
};

} // namespace qh
