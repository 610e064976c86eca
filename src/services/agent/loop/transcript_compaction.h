#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The outcome of one compaction: the transcript to use from now on (the given one when
// nothing changed), how many messages were folded into the summary, and read notes
// (readKey → "Read earlier: " line) for the turn's memory of reads.
struct CompactionResult {
    Json messages;
    int condensed = 0;
    QMap<QString, QString> notes;
};

// Folds the older part of a long turn into one user message beginning "CONVERSATION SO FAR
// (compacted", keeping the recent part word for word. Pure: the only memory of an earlier
// compaction is its summary message, which the next one parses back.
class TranscriptCompaction {
public:
    TranscriptCompaction() = delete;

    struct PriorSummary {
        QString requestLine;
        QString currentLine;
        QStringList doneLines;
        QStringList exchangeLines;
        QStringList readLines;
    };

    // The size of a turn's window kept as the turn goes, so that each round's check reads only
    // the messages added since the last one. It follows what the loop does to its transcript:
    // appends, notes taken out or put back, and a compaction's new window (set by compactIfLong).
    // Anything else it cannot follow (its last message gone or changed) is sized again in full.
    class RunningSize {
    public:
        // Brings the size up to the transcript as it is now.
        void update(const Json &transcript);
        // Of the messages that are not system messages, as the compaction counts them.
        qint64 chars() const { return _chars; }
        qsizetype messages() const { return _messages; }

    private:
        void reset();
        void add(const Json &message);
        qint64 _chars = 0;
        qsizetype _messages = 0;
        qsizetype _read = 0;  // transcript entries read
        // The last entry read: its storage (which stays put while the message lives, also when
        // the list around it is rebuilt by moves) and its size, to know it again.
        const void *_last = nullptr;
        qint64 _lastSize = -1;
        bool _lastSystem = false;
    };

    static CompactionResult compactTranscript(const Json &transcript, const QString &currentRequest,
                                              qint64 keepRecentChars, qint64 compactAboveChars);
    // The same, with none when nothing would be folded: the loop asks every round, and most
    // rounds keep the transcript as it is, which then is not copied.
    static std::optional<CompactionResult> compactIfLong(const Json &transcript, const QString &currentRequest,
                                                         qint64 keepRecentChars, qint64 compactAboveChars);
    // The same, told short from a running size of the window (brought up to date here); a
    // compaction's result is what the size then follows.
    static std::optional<CompactionResult> compactIfLong(const Json &transcript, const QString &currentRequest,
                                                         qint64 keepRecentChars, qint64 compactAboveChars,
                                                         RunningSize &size);

    // Length of the content's text plus that of the printed tool_calls list.
    static qint64 _sizeOf(const Json &message);
    static qint64 windowSize(const Json &messages);
    static bool _opensToolCalls(const Json &message);
    static bool _isEarlier(const Json &message);
    static std::optional<PriorSummary> _priorSummary(const Json &message);

    static constexpr int MaxMessagesBeforeCompaction = 120;
    static constexpr int LeastKeptMessages = 20;
    static constexpr int MaxReadLines = 40;

private:
    static std::optional<CompactionResult> folded(const Json &transcript, const QString &currentRequest,
                                                  qint64 keepRecentChars, qint64 compactAboveChars);
};

// The free form the loop calls.
inline CompactionResult compactTranscript(const Json &transcript, const QString &currentRequest,
                                          qint64 keepRecentChars, qint64 compactAboveChars) {
    return TranscriptCompaction::compactTranscript(transcript, currentRequest, keepRecentChars, compactAboveChars);
}

} // namespace qh
