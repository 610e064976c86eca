#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include "platform/json.h"
#include "services/device/coding/shim_turn.h"

namespace qh {

// A Responses request the shim cannot read (a text field holding another kind of value).
class ShimConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the Responses event frames of one response: "event: <type>\ndata: <json>\n\n", the
// data's first key the type again, all JSON compact. Items are passed as their compact JSON
// text (the Json overloads encode them), so a long answer is escaped once per frame and never
// copied through a document tree.
class ResponsesStreamBuilder {
public:
    ResponsesStreamBuilder(QString responseId, QString model);

    QByteArray created() const;
    QByteArray itemAdded(const QByteArray &itemJson) const;
    QByteArray itemAdded(const Json &item) const { return itemAdded(dumpJson(item)); }
    QByteArray textDelta(const QString &itemId, const QString &text) const;
    QByteArray reasoningDelta(const QString &itemId, const QString &text) const;
    // Adds the item to the output and moves the index on.
    QByteArray itemDone(const QByteArray &itemJson);
    QByteArray itemDone(const Json &item) { return itemDone(dumpJson(item)); }
    QByteArray completed(qint64 inputTokens, qint64 outputTokens) const;
    QByteArray failed(const QString &message) const;

    int outputIndex() const { return _outputIndex; }
    // The compact JSON text of a text value, quoted, escaped exactly as the JSON encoder does.
    static QByteArray jsonText(const QString &text);

private:
    QByteArray _envelope(const char *status) const;
    QByteArray _frame(const char *type, const QByteArray &rest) const;

    QByteArray _responseId;
    QByteArray _model;
    QByteArrayList _output;
    int _outputIndex = 0;
};

// The chat form of one Responses request body. Throws ShimConversionError.
ShimChatRequest responsesToChat(const Json &body);
// The text of a content value: texts and text parts joined without a separator, images left out.
QString responsesContentText(const Json &content);
// Every frame of the finished turn, "response.created" first.
QList<QByteArray> responsesSseFrames(const ShimTurn &turn, const QString &model, const QString &responseId);
// The turn as one Responses object.
Json responsesJson(const ShimTurn &turn, const QString &model, const QString &responseId);

inline const QString kShimEmptyReply = QStringLiteral(
    "The model returned an empty reply — no answer and no command to run. This is usually a provider hiccup; try again.");

} // namespace qh
