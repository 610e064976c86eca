/*
 * Looks the card up by id in the controller on each read and turns it into the texts and buttons
 * the block shows, so no card data is cached here. An answer runs from answer() through the
 * sendAnswer coroutine to finish(), and _busy holds back a second one until then. One signal,
 * changed, covers all the properties: it fires on controller updates, on a new card id and at both
 * ends of an answer.
 */
#include "features/loops/today/activity/activity_ask_state.h"

#include <QDesktopServices>
#include "base/http/api_client.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/loop_ask.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {
namespace {

// Takes its arguments by value because they must live in the coroutine frame across the co_await.
// An exception and a status outside 200 to 299 both end as not saved, so 204 counts as saved while
// 302 and 500 do not.
QCoro::Task<> sendAnswer(QPointer<ActivityAskState> self, std::function<QCoro::Task<int>(QString)> post, QString path,
                         QString verb) {
    bool saved = false;
    try {
        auto sending = post(std::move(path));
        const int status = co_await std::move(sending);
        saved = status >= 200 && status <= 299;
    } catch (const std::exception &) {
        saved = false;
    }
    // The answer is sent even when the block has left the screen; then nothing shows.
    if (self) self->finish(verb, saved);
}

} // namespace

ActivityAskState::ActivityAskState(QObject *parent) : QObject(parent) {
    post = [](QString path) -> QCoro::Task<int> {
        const Json body = Json::object();
        ApiClient::Headers headers;
        const ApiClient::Timeout timeout = std::chrono::seconds(TimeoutSeconds);
        auto sending = ApiClient::post(std::move(path), body, headers, timeout);
        const ApiClient::Response response = co_await std::move(sending);
        const int status = response.status;
        co_return status;
    };
    openLink = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    setController(nullptr);
}

// Null selects the registered controller; if there is none, card() finds nothing. The old
// controller is disconnected first, or its updates would keep firing changed here.
void ActivityAskState::setController(LoopsController *c) {
    if (_c) disconnect(_c, nullptr, this, nullptr);
    _c = c ? c : platform::Registry::instance().tryFind<LoopsController>().get();
    if (_c) connect(_c, &LoopsController::loopsChanged, this, &ActivityAskState::changed);
    emit changed();
}

QString ActivityAskState::pathOf(const QString &cardId, const QString &verb) {
    // Encoding keeps a slash inside the id from splitting the path: the id a/b becomes a%2Fb.
    return QStringLiteral("/api/v1/asks/") + QString::fromUtf8(QUrl::toPercentEncoding(cardId)) + QLatin1Char('/') + verb +
           QStringLiteral("?m=card");
}

// Setting the same id again keeps the busy flag and the message; a different id clears both, since
// they belong to the previous card's answer.
void ActivityAskState::setCardId(const QString &id) {
    if (id == _cardId) return;
    _cardId = id;
    _busy = false;
    _message.clear();
    emit changed();
}

std::shared_ptr<const Loop> ActivityAskState::card() const {
    if (!_c || _cardId.isEmpty()) return nullptr;
    for (const auto &c : _c->cards())
        if (c->id == _cardId) return c;
    for (const auto &c : _c->loops())
        if (c->id == _cardId) return c;
    return nullptr;
}

bool ActivityAskState::isAsk() const {
    const auto c = card();
    return c && c->isAskCard();
}

bool ActivityAskState::closed() const {
    const auto c = card();
    return c && (c->isDone() || c->isDropped());
}

QString ActivityAskState::fromLine() const {
    const auto c = card();
    return c ? LoopAsk::fromLine(*c) : QString();
}

QString ActivityAskState::whenLine() const {
    const auto c = card();
    return c && !closed() ? LoopAsk::whenLine(*c) : QString();
}

QString ActivityAskState::verdictLine() const {
    const auto c = card();
    return c && c->isAskCard() && closed() ? LoopAsk::verdictLine(*c) : QString();
}

QVariantList ActivityAskState::actions() const {
    QVariantList out;
    const auto c = card();
    if (!c || closed()) return out;
    for (const AskAction &a : LoopAsk::actions(*c)) {
        // open() takes an index into this list, so the cap also limits what can be opened: with
        // three actions on the card, index 2 is refused.
        if (out.size() == 2) break;
        out.append(QVariantMap{{QStringLiteral("label"), a.label}, {QStringLiteral("link"), a.uri.toString()},
                               {QStringLiteral("icon"), a.icon}});
    }
    return out;
}

void ActivityAskState::answer(const QString &verb) {
    if (_busy || _cardId.isEmpty()) return;
    // Set before the task starts, because the task may reach finish() before this call returns;
    // setting it afterwards would then leave the block busy.
    _busy = true;
    _message.clear();
    emit changed();
    platform::fireAndForget(sendAnswer(QPointer(this), post, pathOf(_cardId, verb), verb), QStringLiteral("[activity] ask answer"));
}

void ActivityAskState::finish(const QString &verb, bool saved) {
    _busy = false;
    if (!saved) _message = QStringLiteral("Could not save this change. Please try again.");
    else if (verb == QLatin1String("later")) _message = QStringLiteral("Okay. I'll bring it up next time.");
    else _message.clear();
    emit changed();
}

void ActivityAskState::open(int index) {
    const QVariantList list = actions();
    if (index < 0 || index >= list.size()) return;
    const QUrl url(list.at(index).toMap().value(QStringLiteral("link")).toString());
    bool opened = false;
    try {
        // An unset openLink, a false result and an exception all count as failure and lead to the
        // same linkFailed signal.
        opened = openLink && openLink(url);
    } catch (const std::exception &) {
        opened = false;
    }
    if (!opened) emit linkFailed(QStringLiteral("Couldn't open that link."));
}

} // namespace qh
