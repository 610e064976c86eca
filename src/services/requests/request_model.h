#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include "services/requests/review_media.h"

namespace qh {

// Declaration order matters: views switch on the index.
enum class RequestKind { approval, question, review, problem };
enum class RequestSource { event, device, run, gate, other };
enum class RequestState { waiting, sending, answered, elsewhere, lapsed, undelivered, stopped };
enum class RequestSize { full, row, line };
enum class RequestButtonRole { primary, decline, option, quiet };

// "approval", "device", ... (the member's name).
QString nameOf(RequestKind kind);
QString nameOf(RequestSource source);
QString nameOf(RequestState state);
QString nameOf(RequestSize size);
QString nameOf(RequestButtonRole role);
// "RequestState.lapsed"
QString toString(RequestKind kind);
QString toString(RequestSource source);
QString toString(RequestState state);
QString toString(RequestSize size);
QString toString(RequestButtonRole role);

struct RequestButton {
    // The answer value sent back ("allow", "deny", "once", "rating:4", ...).
    QString id;
    QString label;
    RequestButtonRole role = RequestButtonRole::primary;
    // A link the button opens instead of answering.
    std::optional<QString> url;
    bool disabled = false;
    // The person will write the answer: the press moves to the typed reply.
    bool ownWords = false;
    bool operator==(const RequestButton &) const = default;
};

struct RequestTyped {
    QString hint;
    QString sendLabel;
    std::optional<int> maxLength;
    bool operator==(const RequestTyped &) const = default;
};

// The body items.
struct RequestText {
    QString text;
    bool mono = false;
    bool operator==(const RequestText &) const = default;
};
struct RequestPlace {
    QString text;
    bool local = false;
    bool operator==(const RequestPlace &) const = default;
};
struct RequestNote {
    QString text;
    bool operator==(const RequestNote &) const = default;
};
struct RequestCost {
    QString text;
    bool operator==(const RequestCost &) const = default;
};
struct RequestCommand {
    QString command;
    bool operator==(const RequestCommand &) const = default;
};
struct RequestMedia {
    QList<ReviewMediaItem> items;
    bool operator==(const RequestMedia &) const = default;
};
struct RequestWords {
    QString words;
    QString label;
    std::optional<QString> heading;
    std::optional<QString> help;
    std::optional<int> maxLength;
    bool mono = false;
    int minLines = 1;
    bool readOnly = false;
    bool operator==(const RequestWords &) const = default;
};
using RequestThing = std::variant<RequestText, RequestPlace, RequestNote, RequestCost, RequestCommand, RequestMedia, RequestWords>;

// The text a body item stands for in a row's quote; a media item has none.
QString displayTextOf(const RequestThing &thing);

struct RequestFit {
    double cardMax = 0;
    double bodyMax = 0;
    bool tight = false;
    bool operator==(const RequestFit &) const = default;
};

struct CommandView {
    QStringList lines;
    bool clipped = false;
    QString toggle;
    bool operator==(const CommandView &) const = default;
};

// One ask that waits on the person, whatever its origin; immutable once built.
struct RequestModel {
    QString id;
    RequestKind kind = RequestKind::approval;
    RequestState state = RequestState::waiting;
    QString title;
    QString asker;
    std::optional<QDateTime> askedAt;
    std::optional<QDateTime> lapsesAt;
    QString reason;
    QList<RequestThing> things;
    QList<RequestButton> buttons;
    std::optional<RequestTyped> typed;
    QString answer;
    std::optional<QDateTime> answeredAt;
    QString quotedAnswer;
    QString error;
    QString notice;
    QString sending;
    // Absent: the card decides; an empty text shows none.
    std::optional<QString> footnote;
    RequestSource source = RequestSource::other;
    QString sourceId;
    QString needsEventId;
    QString conversationId;
    QString questionId;

    struct Changes {
        std::optional<QString> answer;
        std::optional<QDateTime> answeredAt;
        std::optional<QList<RequestButton>> buttons;
        std::optional<QString> sending;
        std::optional<RequestState> state;
        std::optional<QList<RequestThing>> things;
        std::optional<QString> title;
    };
    // A copy with only the given fields replaced; none can be reset to absent this way.
    RequestModel copyWith(const Changes &changes) const;

    // Answered, elsewhere, lapsed or stopped: the card shows its settled line only.
    bool settled() const;

    bool operator==(const RequestModel &) const = default;
};

// What a card derives from a request; pure, no I/O.
namespace Requests {
inline constexpr int MaxTitleChars = 140;
inline constexpr int MaxAnswerLabelChars = 32;

// A long or multi-line title moves into the body behind the kind's label.
RequestModel fitTitle(const RequestModel &request);
std::optional<QString> bodyTitle(const RequestModel &request);
QString headline(const RequestModel &request);
bool headlineFromBody(const RequestModel &request);
QList<RequestThing> bodyThings(const RequestModel &request);

double bodyMaxPaneShare();
RequestFit fitBody(double paneHeight);

QString metaLine(const RequestModel &request, const QDateTime &now);
QString requestAgo(const QDateTime &askedAt, const QDateTime &now);
QString lapsesIn(const std::optional<QDateTime> &lapsesAt, const QDateTime &now);
bool hasLapsed(const std::optional<QDateTime> &lapsesAt, const QDateTime &now);

QList<RequestButton> rowButtons(const RequestModel &request);
QString rowQuote(const RequestModel &request);
// A button that opens the card instead of answering.
RequestButton open(const QString &label);

QString answeredLabel(const RequestModel &request, const QString &value);
QString settledLead(const QString &title);
QString settledLine(const RequestModel &request);
QString stoppedWord();

int commandPreviewLines();
CommandView commandView(const QString &command, bool showAll);

// The yes button (primary) then the no button (decline).
QList<RequestButton> yesNo(const QString &noWord, const QString &yesWord, const QString &noValue, const QString &yesValue);

// "2:05 PM"
QString cardClock(const QDateTime &time);
} // namespace Requests

} // namespace qh
