#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <array>
#include <chrono>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcorotask.h>
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/story/story_controller.h"
#include "services/speech/dictation_toggle.h"

namespace qh {

class DictationToggle;

// The story screen's state: which character or scene is played, its controller, the
// settings sheet's draft and the texts the screen shows. Made by StoryScreen.qml from the
// route's kind and id; the controller goes with it.
class StoryScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString storyId READ storyId WRITE setStoryId NOTIFY inputsChanged)
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY inputsChanged)
    Q_PROPERTY(bool fresh READ fresh WRITE setFresh NOTIFY inputsChanged)
    Q_PROPERTY(bool notFound READ notFound NOTIFY stateChanged)
    Q_PROPERTY(qh::StoryController *controller READ controller NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY stateChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY stateChanged)
    Q_PROPERTY(bool isCharacter READ isCharacter NOTIFY inputsChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY settingsChanged)
    Q_PROPERTY(bool draftLife READ draftLife WRITE setDraftLife NOTIFY settingsChanged)
    Q_PROPERTY(QString draftIntensity READ draftIntensity WRITE setDraftIntensity NOTIFY settingsChanged)
    Q_PROPERTY(QString draftDirection READ draftDirection WRITE setDraftDirection NOTIFY settingsChanged)
    Q_PROPERTY(QString intensityLine READ intensityLine NOTIFY settingsChanged)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(bool threadsOpen READ threadsOpen NOTIFY threadsChanged)
    Q_PROPERTY(QVariantList threadRows READ threadRows NOTIFY threadsChanged)
    Q_PROPERTY(QString threadsHeading READ threadsHeading NOTIFY inputsChanged)
    Q_PROPERTY(QString provenance READ provenance NOTIFY stateChanged)
    Q_PROPERTY(QString introText READ introText NOTIFY stateChanged)
    Q_PROPERTY(qh::DictationToggle *dictation READ dictation NOTIFY stateChanged)
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerChanged)
    Q_PROPERTY(int composerCursor READ composerCursor WRITE setComposerCursor NOTIFY composerChanged)

public:
    static inline const QString SaveFailed = QStringLiteral("Could not save the settings. Try again.");

    explicit StoryScreenState(QObject *parent = nullptr);
    ~StoryScreenState() override;

    QString kind() const { return _kind; }
    void setKind(const QString &kind);
    QString storyId() const { return _storyId; }
    void setStoryId(const QString &id);
    QString conversationId() const { return _conversationId; }
    void setConversationId(const QString &id);
    bool fresh() const { return _fresh; }
    void setFresh(bool fresh);

    bool notFound() const { return _notFound; }
    StoryController *controller() const { return _controller; }
    QString title() const { return _title; }
    QString picture() const { return _picture; }
    // What a portrait without a picture shows: the title's first letter, upper-cased.
    QString initial() const { return initialOf(_title); }
    static QString initialOf(const QString &title);
    bool isCharacter() const { return _kind != QLatin1String("scenario"); }
    // A character's: "Say anything to " + title (or "them") + "…"; a scene's: "Do or say anything…".
    QString hint() const;
    // A character's tagline, description or about (the first not blank), a scene's description.
    QString introText() const;
    // "Yours · public", "by Wren", "Quarnhold Original" or empty, once the creator is known.
    QString provenance() const { return _provenance; }

    // The card shown: the one read by id, replaced when its picture arrives.
    const std::optional<CharacterCard> &character() const { return _character; }
    const std::optional<ScenarioCard> &scenario() const { return _scenario; }

    // A new entity's picture is drawn after it is made: reads while "picture_status" is
    // "pending", waiting these in between (115 s in all).
    static inline const std::array<std::chrono::seconds, 5> PictureWaits{std::chrono::seconds(8), std::chrono::seconds(12),
                                                                         std::chrono::seconds(20), std::chrono::seconds(30),
                                                                         std::chrono::seconds(45)};

    // Reads of the entity document made while waiting for its picture.
    int pictureReads() const { return _pictureReads; }

    // The "post" entry's request to the agent; it names the open thread.
    QString postRequest() const;
    Q_INVOKABLE void makePost();
    // The agent chat whose settings choose the model that writes the story.
    Q_INVOKABLE QObject *agentChat() const;
    // Hands a request to the agent: its page on the desktop when the shell takes it, else the sheet.
    static void askAgent(const QString &request);

    // ---- composer text, shared with dictation
    DictationToggle *dictation() const { return _dictation; }
    QString composerText() const { return _composerText; }
    void setComposerText(const QString &text);
    int composerCursor() const { return _composerCursor; }
    void setComposerCursor(int cursor);
    // Sends the composer's trimmed text when the story may act: dictation is discarded and
    // the field emptied first. Nothing happens otherwise and the text stays.
    Q_INVOKABLE void send();

    // Makes the controller and opens the thread; a link's id that is not one plain segment
    // shows the not-found look instead.
    Q_INVOKABLE void start();
    // A decoded link id names one document only when it is one non-empty segment.
    static bool isOneSegment(const QString &id);
    // The route of this character or scene with its id as one encoded segment: where a new
    // thread of the same story opens.
    Q_INVOKABLE QString storyRoute() const;

    // ---- settings sheet
    bool settingsOpen() const { return _settingsOpen; }
    bool draftLife() const { return _draftLife; }
    void setDraftLife(bool v);
    QString draftIntensity() const { return _draftIntensity; }
    void setDraftIntensity(const QString &v);
    QString draftDirection() const { return _draftDirection; }
    void setDraftDirection(const QString &v);
    QString intensityLine() const { return intensityLineOf(_draftIntensity); }
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void saveSettings();
    QCoro::Task<> _openSettings();
    QCoro::Task<> _saveSettings();
    // The three choices in order: {value, label, line}.
    Q_INVOKABLE static QVariantList intensityChoices();
    static QString intensityLineOf(const QString &value);

    // ---- composer
    // What a key in the composer does: consume it (the field never sees it) and whether it sends.
    struct KeyDecision {
        bool consume = false;
        bool send = false;
    };
    static KeyDecision composerKey(int key, bool shift, bool composing, bool isRepeat, bool enabled, const QString &text);
    Q_INVOKABLE bool consumesKey(int key, bool shift, bool composing, bool isRepeat, bool enabled, const QString &text) const {
        return composerKey(key, shift, composing, isRepeat, enabled, text).consume;
    }
    Q_INVOKABLE bool keySends(int key, bool shift, bool composing, bool isRepeat, bool enabled, const QString &text) const {
        return composerKey(key, shift, composing, isRepeat, enabled, text).send;
    }
    Q_INVOKABLE static bool canSend(bool enabled, const QString &text) { return enabled && !text.trimmed().isEmpty(); }

    // ---- beats
    // The prose as styled text: emphasis in *…* / **…**, speech in quotation marks, the open
    // emphasis of a beat still being written, and the cursor " ▍" when live.
    Q_INVOKABLE static QString proseHtml(const QString &text, bool live, const QColor &ink, const QColor &accent);
    struct Span {
        enum Style { Plain, Speech, Bold, Italic };
        Style style = Plain;
        QString text;
        friend bool operator==(const Span &, const Span &) = default;
    };
    static QList<Span> proseSpans(const QString &text);

    QString snack() const { return _snack; }
    void showSnack(const QString &text);

    // ---- past threads
    bool threadsOpen() const { return _threadsOpen; }
    // {id, title, subtitle, current}, newest first.
    QVariantList threadRows() const { return _threadRows; }
    QString threadsHeading() const { return isCharacter() ? QStringLiteral("Your conversations") : QStringLiteral("Your playthroughs"); }
    Q_INVOKABLE void openThreads();
    Q_INVOKABLE void closeThreads();
    QCoro::Task<> _openThreads();
    // The rows of the thread list: "Untitled" for an empty preview, the local date as "Tue, Mar 4".
    static QVariantList threadRowsOf(const QList<StoryThreadEntry> &threads, const QString &openThreadId);

signals:
    void inputsChanged();
    void stateChanged();
    void settingsChanged();
    void snackChanged();
    void threadsChanged();
    void composerChanged();

private:
    QCoro::Task<> _loadEntity();
    QCoro::Task<> _awaitPicture();
    QCoro::Task<> _updateProvenance();
    QString pictureOf() const;

    QString _kind = QStringLiteral("character");
    QString _storyId;
    QString _conversationId;
    bool _fresh = false;
    bool _started = false;
    bool _notFound = false;
    QPointer<StoryController> _controller;
    QString _title;
    QString _picture;
    bool _settingsOpen = false;
    bool _draftLife = true;
    QString _draftIntensity = QStringLiteral("honest");
    QString _draftDirection;
    QString _snack;
    bool _threadsOpen = false;
    QVariantList _threadRows;
    std::optional<CharacterCard> _character;
    std::optional<ScenarioCard> _scenario;
    QString _provenance;
    QPointer<DictationToggle> _dictation;
    QString _composerText;
    int _composerCursor = -1;
    int _pictureReads = 0;
};

} // namespace qh
