#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/story/story_service.h"

namespace qh {

// The sheet in which the person makes a new character or scene from their own words, with
// their own picture if they like and with who can play it, and then starts playing it. Made
// afresh each time the sheet opens; nothing survives a close.
class StoryCreateSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the create menus")
    Q_PROPERTY(bool isScenario READ isScenario CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QStringList examples READ examples CONSTANT)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool checkingPicture READ checkingPicture NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    Q_PROPERTY(QString pictureLabel READ pictureLabel NOTIFY changed)
    Q_PROPERTY(QString pictureNote READ pictureNote NOTIFY changed)
    Q_PROPERTY(QString visibilityNote READ visibilityNote NOTIFY changed)
    Q_PROPERTY(QString createLabel READ createLabel NOTIFY changed)
public:
    // Fills the description from the person's journal; completes when it is done.
    using Generator = std::function<QCoro::Task<>(QPointer<StoryCreateSheetState> sheet)>;
    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;
    // Opens the new story: the kind and its id.
    using Opener = std::function<void(StoryKind, const QString &)>;

    static constexpr int ShortestDescription = 20;
    static inline const QString CreateFailed = QStringLiteral("It couldn't be created just now. Try again.");
    static inline const QString NoAvatar = QStringLiteral("Pick an avatar first — stories are played as your avatar.");

    StoryCreateSheetState(StoryKind kind, Generator generator, std::function<void()> onCreated = {}, QObject *parent = nullptr);

    // Opens the sheet; completes when it closes.
    // description: the text the sheet opens with (a journal suggestion), empty for a blank one.
    static QCoro::Task<> show(Generator generator, StoryKind kind, std::function<void()> onCreated = {}, QString description = {});

    bool isScenario() const { return _kind == StoryKind::Scenario; }
    StoryKind kind() const { return _kind; }
    QString title() const;
    QString subtitle() const;
    QString hint() const;
    QStringList examples() const;
    QString description() const { return _description; }
    void setDescription(const QString &text);
    bool isPublic() const { return _isPublic; }
    void setPublic(bool value);
    bool busy() const { return _busy; }
    bool checkingPicture() const { return _checkingPicture; }
    QString pictureUrl() const { return _pictureUrl.value_or(QString()); }
    QString pictureLabel() const;
    QString pictureNote() const;
    QString visibilityNote() const;
    QString createLabel() const;

    // What the agent is asked when the person hands the design over.
    static QString agentRequest(StoryKind kind, const QString &description);
    // The new id of a create answer, or empty: "id", else "character_id", else "scenario_id".
    static QString createdId(const Json &answer);

    Q_INVOKABLE void useExample(int index);
    Q_INVOKABLE void create();
    Q_INVOKABLE void pickPicture();
    Q_INVOKABLE void removePicture();
    Q_INVOKABLE void generateFromJournal();
    Q_INVOKABLE void designWithAgent();
    Q_INVOKABLE void close();

    void setModalId(int id) { _modalId = id; }
    void markClosed() { _shown = false; }
    bool shown() const { return _shown; }
    void setPickerForTesting(Picker picker) { _picker = std::move(picker); }
    void setOpenerForTesting(Opener opener) { _opener = std::move(opener); }
    QCoro::Task<> _create();
    QCoro::Task<> _pickPicture();

signals:
    void changed();
    void descriptionChanged();
    // The description was replaced from outside the field (an example, the journal).
    void descriptionReplaced();

private:
    QCoro::Task<> askWhetherPicturesAreDrawn();
    void setBusy(bool value);
    void setChecking(bool value);

    StoryKind _kind;
    Generator _generator;
    std::function<void()> _onCreated;
    Picker _picker;
    Opener _opener;
    QString _description;
    bool _isPublic = false;
    bool _busy = false;
    bool _checkingPicture = false;
    // Whether the server can draw a picture (an image model is set); unknown until it answers.
    std::optional<bool> _draws;
    std::optional<QString> _pictureUrl;
    bool _shown = true;
    int _modalId = 0;
};

} // namespace qh
