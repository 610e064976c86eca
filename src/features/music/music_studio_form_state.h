#pragma once
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The song form ("Create Music from Story"): its fields and choices, and the press of
// "Create Music": two placeholder songs at once, then the song maker asked; the placeholders
// go again when the maker could not be started.
class MusicStudioFormState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY changed)
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY changed)
    Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY changed)
    Q_PROPERTY(bool instrumental READ instrumental WRITE setInstrumental NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QStringList genreOptions READ genreOptions CONSTANT)
    Q_PROPERTY(QStringList moodOptions READ moodOptions CONSTANT)
    Q_PROPERTY(QStringList voiceOptions READ voiceOptions CONSTANT)
    Q_PROPERTY(bool avatarLoading READ avatarLoading NOTIFY changed)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY changed)
public:
    // The song maker's answer, none when it could not be started.
    using Trigger = std::function<QCoro::Task<std::optional<Json>>(QString context, QString mood, QString style,
                                                                   std::optional<QString> title, bool instrumental,
                                                                   std::optional<QString> voice)>;
    // title, message, colour ("#66…"), seconds
    using Notice = std::function<void(QString, QString, QString, int)>;

    explicit MusicStudioFormState(QObject *parent = nullptr);
    MusicStudioFormState(Trigger trigger, Notice notice, QObject *parent = nullptr);

    QString title() const { return _title; }
    QString description() const { return _description; }
    QString genre() const { return _genre; }
    QString mood() const { return _mood; }
    QString voice() const { return _voice; }
    bool instrumental() const { return _instrumental; }
    bool submitting() const { return _submitting; }
    // The bar's avatar button waits for the first read of the current avatar.
    bool avatarLoading() const { return _avatarLoading; }
    QString avatarImageUrl() const;
    void setTitle(const QString &v);
    void setDescription(const QString &v);
    void setGenre(const QString &v);
    void setMood(const QString &v);
    void setVoice(const QString &v);
    void setInstrumental(bool v);
    static QStringList genreOptions();
    static QStringList moodOptions();
    static QStringList voiceOptions();

    // The route's arguments: "customContext", "journalTitle" (not "Story Entry"), and a mood
    // from "emotions" and "keywords".
    Q_INVOKABLE void applyArguments(const QVariantMap &arguments);
    // When the form is first shown: the arguments at once, the voice from the person's profile
    // once it is read.
    Q_INVOKABLE void start(const QVariantMap &arguments);
    QCoro::Task<> loadUserPreferenceDefaults();
    // At the start and after the avatars page answers true. Nobody signed in: the button
    // stays hidden.
    Q_INVOKABLE void reloadAvatar();
    QCoro::Task<> loadCurrentAvatar();
    // The press of "Create Music".
    Q_INVOKABLE void submit();
    // The page form's bar: back, and the library (after a start, with all the songs shown).
    Q_INVOKABLE static void back();
    Q_INVOKABLE static void openLibrary(bool afterGeneration);
    QCoro::Task<> submitNow();

signals:
    void changed();
    // A generation was handed to the placeholders (the overlay closes on it).
    void started();

private:
    QCoro::Task<std::optional<Json>> currentAvatar();

    Trigger _trigger;
    Notice _notice;
    QString _title, _description;
    QString _genre = QStringLiteral("Classical");
    QString _mood = QStringLiteral("Neutral");
    QString _voice = QStringLiteral("Any");
    bool _instrumental = false;
    bool _submitting = false;
    bool _avatarLoading = true;
    std::optional<Json> _avatar;
};

} // namespace qh
