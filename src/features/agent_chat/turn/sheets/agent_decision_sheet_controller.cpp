/*
 * Draws one decision item as a request card and takes the person's answer to the server. The
 * card's callbacks lead to answer, respond and followLink, which share _error, _selected and
 * _words; redraw rebuilds the whole request from these. _shown tells code that resumes after a
 * wait whether there is still a sheet to draw on. show makes the controller, ties its closed
 * signal to the modal and deletes it once the modal has ended, so work still in flight has to
 * check that the controller exists.
 */
#include "features/agent_chat/turn/sheets/agent_decision_sheet_controller.h"
#include <QPointer>
#include "services/loops/model/approval_cards.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include <QUrl>
#include "features/requests/request_answers.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/request_contract.h"
#include "features/requests/request_from.h"
#include "features/requests/whats_app_send_words.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/text/ecma_regex.h"
#include "services/media_tools/editor_launcher.h"

namespace qh {

namespace {

const QUrl kDecisionSheet(QStringLiteral("qrc:/Quarnhold/features/agent_chat/turn/sheets/AgentDecisionSheet.qml"));

} // namespace

QUrl AgentDecisionSheetController::contextBlock() const {
    const auto block = platform::Registry::instance().tryFind<ContextBlock>();
    return block ? block->source : QUrl();
}

QString AgentDecisionSheetController::contextCard() const {
    // request() converts the item the same way, so the context block and the editor button speak
    // of the same card.
    const Loop card = ApprovalCards::toLoop(_item.approvalEvent());
    const Json doc = {{"id", card.id.toStdString()}, {"doc", card.toFirestore()}};
    return QString::fromUtf8(dumpJson(doc));
}

void AgentDecisionSheetController::contextSnackbar(const QString &text) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = std::chrono::seconds(4);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// Fills the hooks the caller left empty, then wires the card and draws it for the first time.
// Later code calls most hooks without a check, so a new hook needs a default here too.
AgentDecisionSheetController::AgentDecisionSheetController(ActionRequiredItem item, Hooks hooks, QObject *parent)
    : QObject(parent), _item(std::move(item)), _hooks(std::move(hooks)), _card(new RequestCardController(this)) {
    if (!_hooks.respond) _hooks.respond = &ActionRequiredService::respond;
    if (!_hooks.openEditor)
        _hooks.openEditor = [](QString link) { return EditorLauncher::open(std::move(link)); };
    if (!_hooks.snack)
        _hooks.snack = [](QString text) {
            platform::Message m;
            m.kind = QStringLiteral("snackbar");
            m.text = text;
            m.duration = std::chrono::seconds(2);
            platform::Navigator::instance().snackbar().show(std::move(m));
        };
    // The callbacks below can run after the sheet is gone; this pointer turns null when the
    // controller is deleted, where a captured this would dangle.
    QPointer<AgentDecisionSheetController> self(this);
    // The agent chat's side, as the chat registers it for every "Talk about this".
    if (!_hooks.openChat)
        _hooks.openChat = [](QString threadId) {
            const auto chat = platform::Registry::instance().tryFind<TalkAboutCard::Chat>();
            if (!chat || !chat->openThread) return;
            platform::fireAndForget(chat->openThread(std::move(threadId)), QStringLiteral("[decision-sheet] open chat"));
        };
    // The sheet closes only once the item's thread is known.
    if (!_hooks.talkAbout)
        _hooks.talkAbout = [self](QString eventId) {
            TalkAboutCard::Hooks talk;
            talk.closeSheet = [self] {
                if (self) self->closeSheet();
            };
            return TalkAboutCard::talkAboutCard(std::move(eventId), QStringLiteral("approval"), true, false, std::move(talk));
        };
    // Set before the first redraw, because request() passes these words to the card.
    _words = WhatsAppSendWords::text(_item);
    _card->setOnAnswer([self](RequestButton button, std::optional<QString>) -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->answer(std::move(button));
    });
    _card->setOnTyped([self](QString text) -> QCoro::Task<bool> {
        if (!self) co_return false;
        // Typed text goes out as {"text": …} under "submitted", the same decision that selections
        // and ratings use.
        Json response = Json::object();
        response["text"] = text.toStdString();
        co_return co_await self->respond(QStringLiteral("submitted"), std::move(response));
    });
    _card->setOnLink([self](QString link) {
        if (self) platform::fireAndForget(self->followLink(link), QStringLiteral("[AgentDecisionSheet] link"));
    });
    _card->setOnWords([self](QString text) {
        // Kept without a redraw; the next request() or approval reads the new words.
        if (self) self->_words = text;
    });
    redraw();
}

AgentDecisionSheetController::~AgentDecisionSheetController() = default;

// Decisions other than approve and reject, such as "submitted", also read "Done".
QString AgentDecisionSheetController::saidFor(const QString &serverDecision, bool whatsAppSend) {
    if (serverDecision == QLatin1String("approve")) return whatsAppSend ? QStringLiteral("Sending") : QStringLiteral("Done");
    if (serverDecision == QLatin1String("reject"))
        return whatsAppSend ? QStringLiteral("OK, not sent") : QStringLiteral("OK, declined");
    return QStringLiteral("Done");
}

bool AgentDecisionSheetController::isEditorChat(const QString &chatId) {
    // Static, so the pattern is built once. "c_board_12" matches; "c_12" does not.
    static const platform::text::EcmaRegex editorChat(QStringLiteral("^c_(board|image|video|studio|music)_"));
    return editorChat.hasMatch(chatId);
}

bool AgentDecisionSheetController::multipleChoice() const {
    return _item.widgetType == ActionWidgetType::mcq && _item.widgetConfig.allowMultiple;
}

QString AgentDecisionSheetController::chatId() const { return _item.widgetConfig.conversationId.value_or(QString()).trimmed(); }

QVariantList AgentDecisionSheetController::choices() const {
    QVariantList out;
    // Empty for an item that takes one choice, so a view can bind to the list without asking for
    // the type first.
    if (!multipleChoice()) return out;
    for (const ActionWidgetOption &o : _item.widgetConfig.options) {
        if (o.label.trimmed().isEmpty()) continue;
        out << QVariantMap{{QStringLiteral("label"), o.label},
                           {QStringLiteral("value"), o.value},
                           {QStringLiteral("checked"), _selected.contains(o.value)}};
    }
    return out;
}

// Builds the card's request anew from the item and the sheet's state. It changes nothing, so
// respond can also call it to look up what a button means.
RequestModel AgentDecisionSheetController::request() const {
    RequestFrom::EventOptions options;
    options.error = _error;
    options.selected = _selected;
    options.words = _words;
    // The activity card that stands for the item names its editor, if any.
    const Loop activity = ApprovalCards::toLoop(_item.approvalEvent());
    const QString editorUrl = activity.runEditorUrl();
    if (!editorUrl.isEmpty()) options.openLabel = CardPresentation::editorLabel(activity);
    RequestModel r = RequestFrom::event(_item, options);
    QList<RequestButton> buttons = r.buttons;
    // Talking is started by event id, so the button is left out when the id is blank, and also
    // once the item is no longer pending.
    if (WhatsAppSendWords::isSend(_item) && waiting() && !_item.eventId.trimmed().isEmpty()) {
        RequestButton talk{QStringLiteral("talk"), RequestContract::word(QStringLiteral("talkAboutThis")),
                           RequestButtonRole::quiet};
        // A marker, not an address: followLink compares it before it takes a link for an editor's.
        talk.url = TalkLink;
        buttons << talk;
    }
    // A chat that lives in an editor is reached through the editor's button instead.
    const QString chat = chatId();
    // With an editor address, chat "c_video_7" gets no button but "c_9" does. Without one, both
    // do, since there is no editor button to reach the chat by.
    if (!chat.isEmpty() && (editorUrl.isEmpty() || !isEditorChat(chat))) {
        RequestButton open{QStringLiteral("chat"), RequestContract::word(QStringLiteral("openChat")), RequestButtonRole::quiet};
        open.url = ChatLink;
        buttons << open;
    }
    return r.copyWith({.buttons = buttons});
}

void AgentDecisionSheetController::redraw() {
    // The card is updated before the signal, so views that react to changed find the new request
    // in place.
    _card->setRequest(request());
    emit changed();
}

void AgentDecisionSheetController::setChoice(const QString &value, bool on) {
    // Ticks are frozen once the item is no longer pending.
    if (!waiting()) return;
    // A checkbox that writes back the state it was given stops here instead of causing another
    // redraw.
    if (on == _selected.contains(value)) return;
    if (on) _selected.insert(value);
    else _selected.remove(value);
    redraw();
}

void AgentDecisionSheetController::closeSheet() {
    if (!_shown) return;
    // Cleared before the signal, so a listener already sees the sheet as gone, and a second call
    // emits nothing.
    _shown = false;
    emit closed();
}

// Turns the button's id into an answer: "selected" sends the ticked values, "rating:4" sends
// {"rating": 4}, and other ids are passed to respond as the decision itself.
QCoro::Task<bool> AgentDecisionSheetController::answer(RequestButton button) {
    const QString value = button.id;
    if (value == QLatin1String("selected")) {
        Json list = Json::array();
        // Walks the options and not the set, because QSet has no fixed order; the values go out in
        // the item's own order.
        for (const ActionWidgetOption &o : _item.widgetConfig.options)
            if (_selected.contains(o.value)) list.push_back(o.value.toStdString());
        Json response = Json::object();
        response["selected"] = std::move(list);
        co_return co_await respond(QStringLiteral("submitted"), std::move(response));
    }
    static const QString ratingPrefix = QStringLiteral("rating:");
    if (value.startsWith(ratingPrefix)) {
        bool ok = false;
        const qint64 rating = value.mid(ratingPrefix.size()).toLongLong(&ok);
        // An id such as "rating:x" has no number and falls through to be sent as a plain decision.
        if (ok) {
            Json response = Json::object();
            response["rating"] = rating;
            co_return co_await respond(QStringLiteral("submitted"), std::move(response));
        }
    }
    co_return co_await respond(value);
}

// Sends one answer and returns whether the server took it. On failure the sheet stays open with
// the error on the card; on success it closes and then confirms.
QCoro::Task<bool> AgentDecisionSheetController::respond(QString decision, std::optional<Json> response) {
    QPointer<AgentDecisionSheetController> self(this);
    // Removes the error of an earlier attempt before the wait, so it does not stand there while
    // the new answer is on its way.
    _error.clear();
    redraw();
    const RequestModel drawn = request();
    // The server's word can differ from the button's id. The drawn request gives the mapping, so
    // it is read before anything is sent.
    const QString serverDecision = RequestAnswers::eventDecision(drawn, decision);
    const bool whatsApp = WhatsAppSendWords::isSend(_item);
    ActionRequiredService::RespondArgs args;
    args.decision = serverDecision;
    // Without a response of its own, the answer still carries the pressed button's id, next to the
    // decision the server understands.
    if (!response) {
        Json value = Json::object();
        value["value"] = decision.toStdString();
        response = std::move(value);
    }
    args.widgetResponse = std::move(response);
    // Edited words go along with a yes to a WhatsApp message; a rejection leaves them out.
    if (whatsApp && serverDecision == QLatin1String("approve"))
        args.editedText = WhatsAppSendWords::editedForYes(WhatsAppSendWords::text(_item), _words,
                                                          _item.widgetConfig.text.has_value());
    // A copy in the coroutine's own frame stays valid if the controller is deleted during the
    // wait.
    const auto respondHook = _hooks.respond;
    ActionRequiredResponse result;
    try {
        result = co_await respondHook(_item.eventId, std::move(args));
    } catch (...) {
        // The pointer is tested before _shown, since the controller may have been deleted while
        // the call ran.
        if (self && self->_shown) {
            self->_error = RequestContract::word(QStringLiteral("notDelivered"));
            self->redraw();
        }
        co_return false;
    }
    // The sheet went away during the wait: the caller still gets the outcome, but nothing is drawn
    // or confirmed.
    if (!self || !self->_shown) co_return result.success;
    if (!result.success) {
        self->_error = result.message;
        self->redraw();
        co_return false;
    }
    // Copied before closing; after closeSheet no member is read, as saidFor is static and the
    // other values are locals.
    const auto snack = self->_hooks.snack;
    self->closeSheet();
    if (decision != QLatin1String("dismissed") && snack) snack(saidFor(serverDecision, whatsApp));
    co_return true;
}

// Tells the two markers from real links. Anything that is neither TalkLink nor ChatLink is opened
// as an editor address.
QCoro::Task<> AgentDecisionSheetController::followLink(QString link) {
    QPointer<AgentDecisionSheetController> self(this);
    if (link == TalkLink) {
        // Held in a local because the talk hook may close the sheet, and with it end the
        // controller, before its task is done.
        const auto talk = _hooks.talkAbout;
        auto talking = talk(_item.eventId);
        co_await std::move(talking);
        co_return;
    }
    if (link == ChatLink) {
        // The chat id and the hook are taken out first, so opening the chat does not depend on the
        // controller once the sheet is closed.
        const QString chat = chatId();
        const auto open = _hooks.openChat;
        closeSheet();
        if (open) open(chat);
        co_return;
    }
    const auto openEditor = _hooks.openEditor;
    const bool opened = co_await openEditor(link);
    // A link that would not open leaves the sheet up with an error, provided it is still there to
    // show one.
    if (!opened && self && self->_shown) {
        self->_error = QStringLiteral("Could not open the document. Please try again.");
        self->redraw();
    }
}

// Owns the controller from creation to deletion: it has no parent, so nothing else shown here
// would delete it.
QCoro::Task<> AgentDecisionSheetController::show(ActionRequiredItem item, double screenWidth) {
    QPointer controller(new AgentDecisionSheetController(std::move(item)));
    auto &nav = platform::Navigator::instance();
    platform::Modal options;
    const bool dialog = usesDialog(screenWidth);
    options.kind = dialog ? platform::Modal::Kind::Dialog : platform::Modal::Kind::Sheet;
    options.style.insert(QStringLiteral("transparent"), true);
    QVariantMap properties;
    properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller.data()));
    properties.insert(QStringLiteral("asDialog"), dialog);
    QCoro::Task<QVariant> shown = dialog ? nav.showDialog(kDecisionSheet, properties, options)
                                         : nav.showBottomSheet(kDecisionSheet, properties, options);
    // Read right after the call, while the new modal is on top. After the wait it would be gone,
    // and the id would belong to another one.
    const int id = nav.modals().topId();
    // Closes by id, so a modal opened above this sheet is not closed in its place.
    QObject::connect(controller.data(), &AgentDecisionSheetController::closed, controller.data(),
                     [id] { platform::Navigator::instance().modals().close(id); });
    co_await shown;
    if (controller) {
        // The modal may have been dismissed without closeSheet, so the flag is cleared here too
        // and late answers stay silent. deleteLater leaves events already being handled time to
        // finish.
        controller->_shown = false;
        controller->deleteLater();
    }
}

} // namespace qh
