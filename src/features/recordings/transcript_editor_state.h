#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>

#include "features/recordings/recordings_controller.h"
#include "services/recordings/model/recording_session.h"
#include "platform/json.h"

namespace qh {

class RecordingsController;

// The transcript editor of one segment: loads the transcript through the controller, keeps the
// person's edits against their baseline, names voices through the server and saves the edit.
// Turn mode when the transcript has speaker turns, else one plain text.
class TranscriptEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::RecordingsController *controller READ controller WRITE setController)
    Q_PROPERTY(QString recordingId MEMBER _recordingId)
    Q_PROPERTY(QString segmentId MEMBER _segmentId)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool edited READ edited NOTIFY changed)
    Q_PROPERTY(bool showEditedBadge READ showEditedBadge NOTIFY changed)
    Q_PROPERTY(bool hasTurns READ hasTurns NOTIFY changed)
    Q_PROPERTY(QString plainText READ plainText NOTIFY loaded)
    // {label, isAvatar, text} per turn (text as loaded; edits go through setTurnText).
    Q_PROPERTY(QVariantList turns READ turns NOTIFY turnsChanged)
    // {text, color} per insight chip.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString banner READ banner NOTIFY changed)
public:
    explicit TranscriptEditorState(QObject *parent = nullptr);

    // Reads the transcript once (the segment as the controller has it now).
    RecordingsController *controller() const { return _controller; }
    void setController(RecordingsController *c) { _controller = c; }
    Q_INVOKABLE void start();
    Q_INVOKABLE void setPlainText(const QString &text);
    Q_INVOKABLE void setTurnText(int index, const QString &text);
    Q_INVOKABLE void save();
    // The sheet's answers: "This is me", or a name (an empty one does nothing).
    Q_INVOKABLE void tagAsSelf(int index);
    Q_INVOKABLE void tagWithName(int index, const QString &name);
    // False (and the "Not ready" toast) when the segment has no transcript yet.
    Q_INVOKABLE bool canTag();
    Q_INVOKABLE QString labelOf(int index) const;

    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    bool dirty() const { return _dirty; }
    bool edited() const { return _edited; }
    bool showEditedBadge() const { return _edited && !_dirty; }
    bool hasTurns() const { return !_turns.empty(); }
    QString plainText() const { return _plainText; }
    QVariantList turns() const;
    QVariantList chips() const;
    QString banner() const;

    // Pure pieces, tested on their own.
    static QString speakerLabel(const Json &turn);
    static QString emotionBanner(const QString &status);
    static QString titleCase(const QString &text);
    // Loads a transcript document (the read's own step 2–5).
    void applyDocument(const Json &doc);
    // What a save sends: the joined non-blank lines and, in turn mode, the outgoing turns.
    std::pair<QString, std::optional<Json>> outgoing();
    // Copies labels, speaker ids and own-voice flags of an answered tag onto the leading turns.
    void applyTagAnswer(const Json &answer);

signals:
    void changed();
    void loaded();
    void turnsChanged();
    void toast(const QString &title, const QString &message);

private:
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _tag(int index, bool self, std::optional<QString> label);
    void _recomputeDirty();
    void say(const QString &title, const QString &message);
    std::optional<RecordingSegment> segment() const;

    QPointer<RecordingsController> _controller;
    QString _recordingId;
    QString _segmentId;
    std::optional<RecordingSegment> _segment;
    bool _started = false;
    bool _loading = true;
    bool _saving = false;
    bool _dirty = false;
    bool _edited = false;
    QString _plainText;
    QString _originalText;
    std::vector<Json> _turns;
    QStringList _turnTexts;
    std::vector<Json> _topEmotions;
    QString _emotionStatus = QStringLiteral("none");
    std::optional<Json> _sentimentAverage;
    QStringList _topics;
};

} // namespace qh
