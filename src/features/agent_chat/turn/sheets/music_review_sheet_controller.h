#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/requests/action_required_item.h"
#include "platform/async/serial_chain.h"
#include "platform/json_fields.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/activity/action_required_service.h"
#include "services/music/music_track.h"

namespace qh {

// The review of a finished song made from an idea: its takes side by side, the style, lyrics
// and instrumental switch saved into the event a moment after each change, and Publish,
// Remake, New cover and Talk about this. The view binds to it and forwards input.
class MusicReviewSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through MusicReviewSheetController::open")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hook READ hook CONSTANT)
    Q_PROPERTY(QString coverUrl READ coverUrl CONSTANT)
    Q_PROPERTY(QStringList takes READ takes CONSTANT)
    Q_PROPERTY(QVariant createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QString takesTitle READ takesTitle CONSTANT)
    Q_PROPERTY(QString takesExplanation READ takesExplanation CONSTANT)
    Q_PROPERTY(QString lyrics READ lyrics WRITE setLyrics NOTIFY editsChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY editsChanged)
    Q_PROPERTY(bool instrumental READ instrumental WRITE setInstrumental NOTIFY editsChanged)
    Q_PROPERTY(int selected READ selected WRITE select NOTIFY changed)
    Q_PROPERTY(QString publishLabel READ publishLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    static constexpr const char *kViewUrl = "qrc:/Quarnhold/features/agent_chat/turn/sheets/MusicReviewSheet.qml";
    static constexpr platform::Micros SaveDelay = std::chrono::milliseconds(900);

    struct Hooks {
        std::function<QCoro::Task<bool>(QString eventId, Json changes)> save;
        std::function<QCoro::Task<IdeaStartResult>(ActionRequiredItem item)> remake;
        // The library's song of a take, or none.
        std::function<QCoro::Task<std::optional<MusicTrack>>(QString takeUrl)> findTrack;
        // True only when the song really was published (a closed dialog or a failure is false).
        std::function<QCoro::Task<bool>(MusicTrack track)> publish;
        std::function<QCoro::Task<>(QString eventId)> resolve;
        // The cover regeneration flow, opened over the sheet (the sheet does not wait for it).
        std::function<void(MusicTrack track, QString uploadScope)> newCover;
        // Opens the chat about the item and closes the sheet once its thread is known.
        std::function<void(ActionRequiredItem item)> talk;
        std::function<void(QString text)> snack;
        std::function<void()> close;
    };

    explicit MusicReviewSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);
    ~MusicReviewSheetController() override;

    // Shows the sheet and returns at once.
    static void open(ActionRequiredItem item);
    // The library's song of a take: the library's lists, the library held in memory, else the
    // newest day buckets of the person's library, read once. None when no song has that address.
    static QCoro::Task<std::optional<MusicTrack>> libraryTrackFor(QString takeUrl);

    // ---- what the sheet shows
    QString title() const { return titleOf(_item.widgetConfig.raw); }
    QString hook() const { return json::text(_item.widgetConfig.raw, "hook").trimmed(); }
    QString coverUrl() const;
    QStringList takes() const { return _takes; }
    QVariant createdAt() const;
    QString takesTitle() const;
    QString takesExplanation() const;
    int selected() const;
    void select(int index);
    QString publishLabel() const { return publishLabelFor(_takes.size(), selected()); }
    bool busy() const { return _busy; }

    // ---- edits
    QString lyrics() const { return _lyrics; }
    void setLyrics(const QString &text);
    QString style() const { return _style; }
    void setStyle(const QString &text);
    bool instrumental() const { return _instrumental; }
    void setInstrumental(bool on);
    bool savePending() const { return _saveTimer.isActive(); }

    // ---- actions
    Q_INVOKABLE void publishSelected();
    QCoro::Task<> publishNow();
    Q_INVOKABLE void remake();
    QCoro::Task<> remakeNow();
    Q_INVOKABLE void newCover();
    QCoro::Task<> newCoverNow();
    Q_INVOKABLE void discuss();
    Q_INVOKABLE void closeSheet();
    // The sheet has gone: a queued edit is written once, then nothing more.
    Q_INVOKABLE void dispose();
    // Writes the three keys now, after any save on its way; true when stored.
    QCoro::Task<bool> flushSave();

    // ---- rules
    static QStringList takesOf(const Json &config);
    static QString titleOf(const Json &config);
    static QString publishLabelFor(int takeCount, int selected);

signals:
    void changed();
    void editsChanged();

private:
    void _queueSave();
    Json _edits() const;
    void _snack(const QString &text);
    void _close();

    ActionRequiredItem _item;
    Hooks _hooks;
    QStringList _takes;
    QString _lyrics;
    QString _style;
    bool _instrumental = false;
    int _selected = 0;
    bool _busy = false;
    bool _disposed = false;
    platform::TimerHandle _saveTimer;
    std::shared_ptr<platform::SerialChain> _saves = std::make_shared<platform::SerialChain>();
};

} // namespace qh
