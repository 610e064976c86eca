#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "features/requests/action_required_item.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/request_model.h"
#include "platform/json.h"
#include "services/activity/action_required_service.h"

namespace qh {


// The sheet that answers an agent's decision (approval, choice, rating, typed answer, a
// WhatsApp message to send): one request card over the item, the extra "Talk about this" and
// "Open chat" buttons, the checkboxes of a multiple choice, and the answer to the server.
class AgentDecisionSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AgentDecisionSheetController::show")
    Q_PROPERTY(qh::RequestCardController *card READ card CONSTANT)
    Q_PROPERTY(bool multipleChoice READ multipleChoice CONSTANT)
    Q_PROPERTY(bool waiting READ waiting CONSTANT)
    // {label, value, checked} for each option with a label.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString cardKey READ cardKey CONSTANT)
    // The block that tells what the item's activity card is about (the activity views give
    // it: they sit above this area), and that card as JSON text: {"id", "doc"}.
    Q_PROPERTY(QUrl contextBlock READ contextBlock CONSTANT)
    Q_PROPERTY(QString contextCard READ contextCard CONSTANT)
public:
    // The registered source of the context block; none registered shows no block.
    struct ContextBlock {
        QUrl source;
    };

    // The ways out; an empty member keeps the built-in one.
    struct Hooks {
        std::function<QCoro::Task<ActionRequiredResponse>(QString eventId, ActionRequiredService::RespondArgs args)> respond;
        std::function<QCoro::Task<bool>(QString link)> openEditor;
        std::function<void(QString threadId)> openChat;
        std::function<QCoro::Task<>(QString eventId)> talkAbout;
        std::function<void(QString text)> snack;
    };

    static inline const QString TalkLink = QStringLiteral("quarnhold:talk-about-this");
    static inline const QString ChatLink = QStringLiteral("quarnhold:open-chat");

    explicit AgentDecisionSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);
    ~AgentDecisionSheetController() override;

    // At least 700 wide: a dialog 600 wide; else a bottom sheet.
    static bool usesDialog(double screenWidth) { return screenWidth >= 700; }
    // Shows the sheet for the item; completes when it closes.
    static QCoro::Task<> show(ActionRequiredItem item, double screenWidth);

    // The confirmation after a server decision went through.
    static QString saidFor(const QString &serverDecision, bool whatsAppSend);
    // A chat that lives in an editor ("c_board_…", "c_video_…", …).
    static bool isEditorChat(const QString &chatId);

    RequestCardController *card() const { return _card; }
    bool multipleChoice() const;
    bool waiting() const { return _item.status == QLatin1String("pending"); }
    QVariantList choices() const;
    QString errorText() const { return _error; }
    QString cardKey() const { return QStringLiteral("decision_") + _item.eventId; }
    QUrl contextBlock() const;
    QString contextCard() const;
    QString chatId() const;
    // The request drawn: the item's, with the error, the selection, the words and the extra
    // quiet buttons.
    RequestModel request() const;
    QSet<QString> selected() const { return _selected; }
    QString words() const { return _words; }

    Q_INVOKABLE void setChoice(const QString &value, bool on);
    // The context block's words (its plan would not open), for 4 s.
    Q_INVOKABLE void contextSnackbar(const QString &text);
    // The sheet goes away (close button, dismissal); answers still in flight show nothing.
    Q_INVOKABLE void closeSheet();
    bool shown() const { return _shown; }

    QCoro::Task<bool> answer(RequestButton button);
    QCoro::Task<bool> respond(QString decision, std::optional<Json> response = std::nullopt);
    QCoro::Task<> followLink(QString link);

signals:
    void changed();
    // The sheet should close (answered, or a chat was opened).
    void closed();

private:
    void redraw();
    ActionRequiredItem _item;
    Hooks _hooks;
    RequestCardController *_card = nullptr;
    QSet<QString> _selected;
    QString _error;
    QString _words;
    bool _shown = true;
};

} // namespace qh
