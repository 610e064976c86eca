#pragma once
#include <QList>
#include <QString>

namespace qh {

// Still lacks: times, things, typed slot, footnote, copyWith, settled and the layout helpers.

// Declaration order matters: views switch on the index.
enum class RequestKind { approval, question, review, problem };
enum class RequestSource { event, device, run, gate, other };
enum class RequestState { waiting, sending, answered, elsewhere, lapsed, undelivered, stopped };
enum class RequestButtonRole { primary, decline, option, quiet };

struct RequestButton {
    // The answer value sent back ("allow", "deny", "once", "sign_in", ...).
    QString id;
    QString label;
    RequestButtonRole role = RequestButtonRole::primary;
    bool operator==(const RequestButton &) const = default;
};

// One ask that waits on the person, whatever its origin; immutable once built.
struct RequestModel {
    QString id;
    RequestKind kind = RequestKind::approval;
    RequestState state = RequestState::waiting;
    QString title;
    QString asker;
    QString reason;
    QList<RequestButton> buttons;
    QString answer;
    QString quotedAnswer;
    QString error;
    QString notice;
    QString sending;
    RequestSource source = RequestSource::other;
    QString sourceId;
    QString needsEventId;
    QString conversationId;
    QString questionId;
};

} // namespace qh
