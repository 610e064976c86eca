/*
 * Tries a publish or an edit without confirmation first, and asks the person only when the refusal
 * names real people. applyStoryVisibility reads those names from the service's result,
 * saveStoryEdit from a caught StoryEditError; both hand them to confirmPeople, which words the
 * question and shows it through ask. A go-ahead leads to one more call with the confirming flag
 * set. The screen pointer is tested after the first answer, because the view may be gone by then.
 */
#include "features/characters/story_edit_flows.h"

#include <QUrl>
#include <QVariant>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "widgets/zq_toast.h"

namespace qh::story_edit {

namespace {

const QUrl kAskView(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));

void toast(const QString &message) { platform::fireAndForget(ZqToast::show(message), QStringLiteral("[story edit] toast")); }

} // namespace

// An empty list gives an empty string and a single name stands alone. For A, B and C, mid(0, 2) is
// joined to "A, B" and the last name follows after "and".
QString joinNames(const QStringList &names) {
    if (names.size() < 2) return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

QString confirmTitle(const QStringList &names) { return QStringLiteral("This names ") + joinNames(names); }

QString confirmText(const QStringList &names, bool editing) {
    const QString subject = names.size() == 1 ? QStringLiteral("This person is") : QStringLiteral("These people are");
    return subject + (editing ? QStringLiteral(" from your own life, and this is public: anyone on Quarnhold can read it. "
                                               "You can edit them out instead.")
                              : QStringLiteral(" from your own life. If you publish, anyone on Quarnhold can read it. "
                                               "You can edit them out first."));
}

QCoro::Task<bool> ask(QString title, QString text, QString cancelText, QString confirmText, bool destructive) {
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("message"), text},
                                 {QStringLiteral("cancelText"), cancelText},
                                 {QStringLiteral("confirmText"), confirmText},
                                 {QStringLiteral("destructive"), destructive}};
    auto asking = platform::Navigator::instance().showDialog(kAskView, properties);
    const QVariant answer = co_await std::move(asking);
    // The type is checked before the value: a dialog that closes without a bool must count as a
    // no, and toBool() would turn some other types, such as a non-empty string, into true.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<bool> confirmPeople(QStringList names, bool editing) {
    auto asking = ask(confirmTitle(names), confirmText(names, editing),
                      editing ? QStringLiteral("Edit them out") : QStringLiteral("Keep private"),
                      editing ? QStringLiteral("Save anyway") : QStringLiteral("Publish anyway"), false);
    const bool go = co_await std::move(asking);
    co_return go;
}

QCoro::Task<std::optional<bool>> applyStoryVisibility(QPointer<QObject> screen, StoryKind kind, QString id, bool isPublic) {
    auto setting = StoryService::setVisibility(kind, id, isPublic);
    StoryVisibilityResult answer = co_await std::move(setting);
    if (answer.ok) co_return isPublic;
    if (!answer.people.isEmpty() && screen) {
        auto asking = confirmPeople(answer.people, false);
        const bool go = co_await std::move(asking);
        // Declining sends an explicit private setting, so the false returned here is what the
        // server has just accepted.
        if (!go) {
            auto hiding = StoryService::setVisibility(kind, id, false);
            const StoryVisibilityResult hidden = co_await std::move(hiding);
            if (hidden.ok) co_return false;
            co_return std::nullopt;
        }
        auto forcing = StoryService::setVisibility(kind, id, true, true);
        answer = co_await std::move(forcing);
        if (answer.ok) co_return true;
    }
    // Holds either the first refusal or the failed confirmed try, because the second call
    // overwrites the first answer.
    toast(answer.error.value_or(StoryService::VisibilityFailed));
    co_return std::nullopt;
}

QCoro::Task<bool> saveStoryEdit(QPointer<QObject> screen, std::function<QCoro::Task<bool>(bool)> save) {
    // co_await may not stand inside a catch handler, so the error is copied out and the question
    // is asked after the block.
    std::optional<StoryEditError> refused;
    try {
        auto saving = save(false);
        const bool saved = co_await std::move(saving);
        co_return saved;
    } catch (const StoryEditError &e) {
        refused = e;
    }
    if (!refused->people().isEmpty() && screen) {
        auto asking = confirmPeople(refused->people(), true);
        const bool go = co_await std::move(asking);
        if (!go) co_return false;
        // A second refusal ends in a toast even if it names people again, so the question is asked
        // at most once per save.
        std::optional<StoryEditError> again;
        try {
            auto saving = save(true);
            const bool saved = co_await std::move(saving);
            co_return saved;
        } catch (const StoryEditError &e) {
            again = e;
        }
        toast(again->message());
        co_return false;
    }
    toast(refused->message());
    co_return false;
}

} // namespace qh::story_edit
