/*
 * Reads a character's or scene's stored document and, once it is in hand, puts the edit dialog on
 * screen over a state object built from its fields. Both public openers pass through show, which
 * awaits fetchCompleteData first; a failed read ends in a toast and a null result, with no state
 * made. After that holdDialog runs detached, waits for the dialog to close and then frees the
 * state. The pointer handed to the caller is therefore borrowed, not owned.
 */
#include "features/characters/edit_dialogs.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "features/characters/store/character_service.h"
#include "features/characters/story_edit_dialog_state.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

const QUrl kDialogView(QStringLiteral("qrc:/Quarnhold/features/characters/StoryEditDialog.qml"));

// Keeps the dialog's state for as long as the dialog is on screen.
QCoro::Task<> holdDialog(QPointer<StoryEditDialogState> state) {
    auto &nav = platform::Navigator::instance();
    const QVariantMap properties{{QStringLiteral("dialog"), QVariant::fromValue<QObject *>(state.data())}};
    auto showing = nav.showDialog(kDialogView, properties);
    // The id has to be taken between starting the dialog and awaiting its close: now the newest
    // modal is this dialog, after the await it is gone.
    if (state) state->setModalId(nav.modals().topId());
    const QVariant closed = co_await std::move(showing);
    Q_UNUSED(closed);
    // Something else may have destroyed the state while the dialog was open; the QPointer is then
    // null and nothing is left to mark or free.
    if (!state) co_return;
    state->markClosed();
    // The leaving view's bindings still read the state while its frame goes: freed a moment
    // later, so none of them reads a state that is gone.
    platform::Clock::current().singleShot(std::chrono::seconds(1), [state] {
        if (state) state->deleteLater();
    });
}

} // namespace

QCoro::Task<std::optional<Json>> EditDialogs::fetchCompleteData(StoryKind kind, QString id, platform::cloud::CloudDb *db) {
    const bool scene = kind == StoryKind::Scenario;
    std::optional<Json> data;
    try {
        if (!db) db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        // Thrown inside the try on purpose: a malformed id is logged and ends in an empty result
        // just like a failed read, before any path is built from it.
        if (!CharacterService::isItemId(id)) throw std::invalid_argument("not an item id");
        auto reading = db->collection(scene ? QStringLiteral("scenarios") : QStringLiteral("characters")).doc(id).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        // A missing document is no error here: nothing is logged and the result stays empty.
        if (doc.exists()) data = platform::cloud::toJson(doc.data());
    } catch (...) {
        qDebug().noquote() << (scene ? QStringLiteral("Error fetching complete scenario data: ")
                                     : QStringLiteral("Error fetching complete character data: "))
                                  + platform::errorText(std::current_exception());
    }
    co_return data;
}

QCoro::Task<StoryEditDialogState *> EditDialogs::show(StoryKind kind, QString id, std::function<void()> onUpdated,
                                                      platform::cloud::CloudDb *db) {
    auto reading = fetchCompleteData(kind, id, db);
    std::optional<Json> data = co_await std::move(reading);
    if (!data) {
        platform::fireAndForget(ZqToast::show(kind == StoryKind::Scenario ? QStringLiteral("Failed to load scene data")
                                                                          : QStringLiteral("Failed to load character data")),
                                QStringLiteral("[EditDialogs] toast"));
        co_return nullptr;
    }
    // db goes on as the caller gave it, possibly null, since the fallback in fetchCompleteData
    // changes just its own copy.
    QPointer state(new StoryEditDialogState(kind, id, std::move(*data), std::move(onUpdated), db));
    // The task runs at once up to its first suspension, so the dialog has been asked for before
    // show completes.
    platform::fireAndForget(holdDialog(state), QStringLiteral("[EditDialogs] dialog"));
    StoryEditDialogState *shown = state.data();
    co_return shown;
}

QCoro::Task<StoryEditDialogState *> EditDialogs::showEditCharacterDialog(QString id, std::function<void()> onUpdated,
                                                                         platform::cloud::CloudDb *db) {
    return show(StoryKind::Character, std::move(id), std::move(onUpdated), db);
}

QCoro::Task<StoryEditDialogState *> EditDialogs::showEditScenarioDialog(QString id, std::function<void()> onUpdated,
                                                                        platform::cloud::CloudDb *db) {
    return show(StoryKind::Scenario, std::move(id), std::move(onUpdated), db);
}

} // namespace qh
