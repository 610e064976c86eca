/*
 * Gives review sheets their shared plumbing: modal options, showing a view until it closes, snack
 * messages and sending an answer. showReviewSheet takes over the controller it is given and
 * deletes it after the sheet has gone.
 */
#include "features/agent_chat/turn/sheets/review_sheet_host.h"

#include <QUrl>
#include <QVariant>
#include <chrono>
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"

namespace qh {

// An empty colour leaves the style entry out altogether instead of setting it to an empty value.
platform::Modal reviewSheetModal(const QString &barrierColor) {
    platform::Modal options;
    options.kind = platform::Modal::Kind::Sheet;
    if (!barrierColor.isEmpty()) options.style.insert(QStringLiteral("barrierColor"), barrierColor);
    return options;
}

QCoro::Task<> showReviewSheet(QPointer<QObject> sheet, const char *viewUrl, platform::Modal options,
                              std::function<void()> closed) {
    const QVariantMap properties{{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.data())}};
    auto showing = platform::Navigator::instance().showBottomSheet(QUrl(QString::fromLatin1(viewUrl)), properties, options);
    const QVariant answer = co_await std::move(showing);
    Q_UNUSED(answer);
    // If the controller was deleted while the sheet was up, the closed callback is skipped too, so
    // callbacks may use it without a test.
    if (!sheet) co_return;
    if (closed) closed();
    // Comes after the callback, which still works on the object; deletion waits for the event
    // loop.
    sheet->deleteLater();
}

void showSheetSnack(const QString &title, const QString &text, const QString &background, int seconds, bool top) {
    platform::Message message;
    message.kind = QStringLiteral("snackbar");
    message.title = title;
    message.text = text;
    message.duration = std::chrono::seconds(seconds);
    message.style.insert(QStringLiteral("background"), background);
    if (top) message.style.insert(QStringLiteral("position"), QStringLiteral("top"));
    platform::Navigator::instance().snackbar().show(std::move(message));
}

QCoro::Task<ActionRequiredResponse> ReviewAnswer::send(QString eventId, ActionRequiredService::RespondArgs args) {
    std::function<QCoro::Task<ActionRequiredResponse>(QString, ActionRequiredService::RespondArgs)> respond;
    // A registered ReviewAnswer with a respond function takes precedence; with none registered, or
    // an empty function, the service answers.
    if (auto answer = platform::Registry::instance().tryFind<ReviewAnswer>(); answer && answer->respond) respond = answer->respond;
    else respond = &ActionRequiredService::respond;
    auto sending = respond(std::move(eventId), std::move(args));
    ActionRequiredResponse response = co_await std::move(sending);
    co_return response;
}

} // namespace qh
