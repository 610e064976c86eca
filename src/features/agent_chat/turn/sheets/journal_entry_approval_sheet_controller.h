#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "features/requests/action_required_item.h"
#include "services/activity/action_required_service.h"

namespace qh {

// A journal entry the agent wrote in an avatar's name, put before the person: the text to
// edit in place, and Approve Entry or Reject. The server files an approved entry; the sheet
// writes nothing itself. The view binds to it and forwards input.
class JournalEntryApprovalSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through JournalEntryApprovalSheetController::show")
    Q_PROPERTY(QString avatarBadge READ avatarBadge CONSTANT)
    Q_PROPERTY(QString entry READ entry WRITE setEntry NOTIFY entryChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
public:
    static constexpr const char *kViewUrl =
        "qrc:/Quarnhold/features/agent_chat/turn/sheets/JournalEntryApprovalSheet.qml";
    static constexpr const char *Green = "#4ADE80";
    static constexpr const char *Red = "#FF6B6B";

    struct Hooks {
        std::function<QCoro::Task<ActionRequiredResponse>(QString eventId, ActionRequiredService::RespondArgs args)> respond;
        // A snackbar at the top: title, text, background, text colour ("#AARRGGBB").
        std::function<void(QString, QString, QString, QString)> snack;
        std::function<void()> close;
    };

    explicit JournalEntryApprovalSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);

    static QCoro::Task<> show(ActionRequiredItem item);

    QString avatarBadge() const;
    QString entry() const { return _entry; }
    void setEntry(const QString &text);
    bool submitting() const { return _submitting; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void reject();
    QCoro::Task<> handleDecision(QString decision);
    Q_INVOKABLE void closeSheet();

    // The answer sent for a decision: the edited text, or the entry as it came when it was cleared.
    static ActionRequiredService::RespondArgs answerFor(const QString &decision, const QString &text, const ActionRequiredItem &item);

signals:
    void changed();
    void entryChanged();

private:
    void _snack(const QString &title, const QString &text, const QString &background, const QString &ink);
    void _close();

    ActionRequiredItem _item;
    Hooks _hooks;
    QString _entry;
    bool _submitting = false;
    bool _closed = false;
};

} // namespace qh
