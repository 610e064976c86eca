/*
 * Backs a QML approval sheet for one ActionRequiredItem. Display getters read that item and pass
 * its type, platform and text to static rules that return labels, icons and yes/no answers. The
 * draft and the submitting flag are the state the view sees change, announced by draftChanged and
 * changed. approve and reject both end in respond, and effects outside the sheet are reached
 * through the functions in Hooks.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "features/requests/action_required_item.h"
#include "services/activity/action_required_service.h"

namespace qh {

// One interaction the person's avatar wants to make (a like, follow, repost, comment, reply or
// message) put before the person: what it is, whom it targets, why, the editable text, and
// the answer. The view binds to it and forwards input; every rule is a function here.
class InteractionApprovalSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through InteractionApprovalSheetController::show")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString subheading READ subheading CONSTANT)
    Q_PROPERTY(QString headerIcon READ headerIcon CONSTANT)
    Q_PROPERTY(bool showGoingTo READ showGoingTo CONSTANT)
    Q_PROPERTY(QString avatarChip READ avatarChip CONSTANT)
    Q_PROPERTY(bool showPostChip READ showPostChip CONSTANT)
    Q_PROPERTY(bool showConversationChip READ showConversationChip CONSTANT)
    Q_PROPERTY(QString openLabel READ openLabel CONSTANT)
    Q_PROPERTY(QString openIcon READ openIcon CONSTANT)
    Q_PROPERTY(QString postContext READ postContext CONSTANT)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(bool hasEditableDraft READ hasEditableDraft CONSTANT)
    Q_PROPERTY(QString draftLabel READ draftLabel CONSTANT)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(bool external READ external CONSTANT)
    Q_PROPERTY(QString copyLabel READ copyLabel CONSTANT)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine CONSTANT)
    Q_PROPERTY(QString rejectLabel READ rejectLabel CONSTANT)
    Q_PROPERTY(QString approveLabel READ approveLabel NOTIFY changed)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool canTalk READ canTalk CONSTANT)
public:
    // A path into the compiled Qt resources, so moving or renaming the QML file means changing
    // this string too.
    static constexpr const char *kViewUrl =
        "qrc:/Quarnhold/features/agent_chat/turn/sheets/InteractionApprovalSheet.qml";
    static constexpr int DraftLimit = 2000;

    // The sheet's outside effects as replaceable functions, so it can run without a server or a
    // window. The constructor defaults to an empty set, and calling an empty std::function throws
    // std::bad_function_call, so each hook must be filled or tested before use.
    struct Hooks {
        // Both parameters are by value because a coroutine can suspend and outlive the caller's
        // locals; references would then dangle.
        std::function<QCoro::Task<ActionRequiredResponse>(QString eventId, ActionRequiredService::RespondArgs args)> respond;
        // title, text, background ("#AARRGGBB"), seconds
        std::function<void(QString, QString, QString, int)> snack;
        std::function<void()> close;
        // The outside opener; only web addresses reach it.
        std::function<bool(QUrl)> openUrl;
        std::function<void(QString)> copy;
        // Opens a post of the product's own feed in the app; false when it could not.
        std::function<QCoro::Task<bool>(QString postId)> openInApp;
        // Opens a named page; false when there is no such page.
        std::function<bool(QString route, QVariantMap arguments)> openPage;
        // Opens the chat about the proposal; the sheet closes once its thread is known.
        std::function<void(QString eventId)> talk;
    };

    explicit InteractionApprovalSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);

    static QCoro::Task<> show(ActionRequiredItem item);

    // ---- what the sheet shows
    QString interactionType() const { return _item.widgetConfig.interactionType.value_or(QString()).toLower(); }
    // Kept in the spelling it came in, unlike interactionType. openLabel and openIcon lower it
    // before their lookup, so "ABC" reaches those rules as "abc", while external passes the raw
    // text on.
    QString platform() const { return _item.widgetConfig.interactionPlatform.value_or(QString()); }
    QString targetName() const;
    QString heading() const { return headingFor(interactionType()); }
    QString subheading() const;
    QString headerIcon() const { return headerIconFor(interactionType()); }
    // Judged on the two ids alone: a post known only by its URL turns on showPostChip but not
    // this.
    bool showGoingTo() const { return !targetAvatarId().isEmpty() || !postId().isEmpty(); }
    QString avatarChip() const;
    bool showPostChip() const { return !postId().isEmpty() || !postUrl().isEmpty(); }
    bool showConversationChip() const;
    QString openLabel() const { return openLabelFor(platform().toLower()); }
    QString openIcon() const { return platformIconFor(platform().toLower()); }
    QString postContext() const { return preview(); }
    QString reason() const { return _item.widgetConfig.interactionReason.value_or(QString()); }
    // Decided by the type, not by the text, so an editable type with an empty draft still counts
    // as editable.
    bool hasEditableDraft() const { return isEditableType(interactionType()); }
    QString draftLabel() const;
    QString draft() const { return _draft; }
    void setDraft(const QString &text);
    QString summary() const;
    bool external() const { return isExternalPlatform(platform()); }
    QString copyLabel() const;
    // Depends on _submitting and _draft, yet the property notifies through changed alone: an edit
    // that fills or empties the draft must emit changed as well as draftChanged, or the binding
    // goes stale. A draft of three spaces trims to nothing and cannot be copied.
    bool canCopy() const { return !_submitting && !_draft.trimmed().isEmpty(); }
    QString infoLine() const { return infoLineFor(interactionType()); }
    // Only the wording differs for an external platform; both labels lead to the same reject call.
    QString rejectLabel() const { return external() ? QStringLiteral("Dismiss") : QStringLiteral("Reject"); }
    QString approveLabel() const;
    QString footer() const;
    bool submitting() const { return _submitting; }
    // The talk hook receives nothing but the event id, so an id that is empty or only spaces
    // leaves nothing to open a chat about.
    bool canTalk() const { return !_item.eventId.trimmed().isEmpty(); }

    // ---- actions
    Q_INVOKABLE void approve() { respond(true); }
    Q_INVOKABLE void reject() { respond(false); }
    // Returns nothing, which suits calls from QML; respondNow returns a task for C++ callers that
    // need to await the end.
    void respond(bool approve);
    QCoro::Task<> respondNow(bool approve);
    Q_INVOKABLE void openPost();
    QCoro::Task<> openPostNow();
    Q_INVOKABLE void copyDraft();
    Q_INVOKABLE void openConversation();
    Q_INVOKABLE void openAvatarProfile();
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE void talk();

    // ---- rules
    static QString headingFor(const QString &type);
    // These rules are static and take plain values, so they can be called without a sheet or an
    // item. Those keyed by type can also receive an empty string, which is what interactionType
    // yields when the item has none.
    static QString headerIconFor(const QString &type);
    // Four strings of one type are easy to swap in an argument list; named fields keep them apart.
    struct SubheadingInput {
        QString type, name, preview, title;
    };
    static QString subheadingFor(const SubheadingInput &in);
    static QString shortPreview(const QString &preview, int length);
    static QString openLabelFor(const QString &platform);
    static QString platformIconFor(const QString &platform);
    static bool isExternalPlatform(const QString &platform);
    static bool isEditableType(const QString &type);
    static QString infoLineFor(const QString &type);

signals:
    // Serves canCopy, approveLabel and submitting together, so one emit after _submitting changes
    // refreshes all three.
    void changed();
    void draftChanged();

private:
    // A missing value and an empty one become the same empty string, here and in the getters
    // below, so callers test isEmpty and never the optional.
    QString targetAvatarId() const { return _item.widgetConfig.targetAvatarId.value_or(QString()); }
    QString postId() const { return _item.widgetConfig.postId.value_or(QString()); }
    QString postUrl() const;
    QString preview() const { return _item.widgetConfig.postContentPreview.value_or(QString()); }
    // Everything but a repost reads as "comment", a missing type included. The exact match works
    // because interactionType is already lower case: "Repost" gives "quote".
    QString noun() const { return interactionType() == QLatin1String("repost") ? QStringLiteral("quote") : QStringLiteral("comment"); }
    void _snack(const QString &title, const QString &text, const QString &background, int seconds = 4);
    void _close();

    // The CONSTANT properties read from here and have no notify signal, so changing the item after
    // the view has bound would leave old text on screen.
    ActionRequiredItem _item;
    Hooks _hooks;
    QString _draft;
    bool _submitting = false;
    bool _closed = false;
};

} // namespace qh
