#pragma once
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/posts/social_post_service.h"

namespace qh {

// The "Video Studio" form: a description, a story style and its mood, the aspect ratio and the
// length; "Create Video" asks the server for scenes from the person's recent journal entries
// and hands what came back to the studio. Also starts an empty project and reopens a stored
// scene list from the history.
class CreateVideoFromJournalController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contextText READ contextText WRITE setContextText NOTIFY changed)
    Q_PROPERTY(QString selectedStyle READ selectedStyle WRITE setSelectedStyle NOTIFY changed)
    Q_PROPERTY(QString selectedMood READ selectedMood WRITE setSelectedMood NOTIFY changed)
    Q_PROPERTY(QString moodLabel READ moodLabel NOTIFY changed)
    Q_PROPERTY(QString moodPlaceholder READ moodPlaceholder NOTIFY changed)
    Q_PROPERTY(QVariantList moodOptions READ moodOptions NOTIFY changed)
    Q_PROPERTY(QVariantList styles READ styles CONSTANT)
    Q_PROPERTY(QVariantList aspectRatios READ aspectRatios CONSTANT)
    Q_PROPERTY(QVariantList durations READ durations CONSTANT)
    Q_PROPERTY(QString selectedAspectRatio READ selectedAspectRatio WRITE setSelectedAspectRatio NOTIFY changed)
    Q_PROPERTY(int durationSeconds READ durationSeconds WRITE setDurationSeconds NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool isLoadingAvatar READ isLoadingAvatar NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY changed)
public:
    using Generate = std::function<QCoro::Task<Json>(SocialPostService::JournalVideoRequest)>;
    using Go = std::function<void(const QString &route, const QVariantMap &arguments, bool replace)>;

    explicit CreateVideoFromJournalController(QObject *parent = nullptr);

    QString contextText() const { return _contextText; }
    void setContextText(const QString &text);
    QString selectedStyle() const { return _selectedStyle; }
    void setSelectedStyle(const QString &style);
    QString selectedMood() const { return _selectedMood.value_or(QString()); }
    std::optional<QString> mood() const { return _selectedMood; }
    void setSelectedMood(const QString &mood);
    QString moodLabel() const;
    QString moodPlaceholder() const { return QStringLiteral("Select ") + moodLabel().toLower() + QStringLiteral("..."); }
    QVariantList moodOptions() const;
    QStringList moodValues() const;
    static QVariantList styles();
    static QVariantList aspectRatios();
    static QVariantList durations();
    QString selectedAspectRatio() const { return _selectedAspectRatio; }
    void setSelectedAspectRatio(const QString &ratio);
    int durationSeconds() const { return _durationSeconds; }
    void setDurationSeconds(int seconds);
    bool isSubmitting() const { return _isSubmitting; }
    bool isLoadingAvatar() const { return _isLoadingAvatar; }
    std::optional<Json> currentAvatar() const { return _currentAvatar; }
    QString avatarId() const;
    QString avatarName() const;
    QString avatarImageUrl() const;

    QString narrationMode() const;
    // Plain data for route arguments and JSON bodies: database timestamps become local ISO text.
    static std::optional<Json> sanitizeAvatarData(const std::optional<Json> &avatar);
    // "Generating 30s video (~3 scenes) from your story..."
    static QString progressText(int seconds);

    // The route's arguments: "customContext", "emotions" and "keywords".
    Q_INVOKABLE void applyArguments(const QVariant &arguments);
    Q_INVOKABLE void loadAvatar();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void startBlankProject();
    // The history sheet's choice.
    Q_INVOKABLE void openSceneList(const QString &sceneListId);

    QCoro::Task<> _loadCurrentAvatar();
    QCoro::Task<> _submit();

    // Seams for tests; by default the social post service and the app's navigator.
    Generate generate;
    Go go;

signals:
    void changed();

private:
    void leaveFor(const QVariantMap &arguments, bool replace);

    QString _contextText;
    QString _selectedStyle = QStringLiteral("story_narration");
    std::optional<QString> _selectedMood;
    QString _selectedAspectRatio = QStringLiteral("9:16");
    int _durationSeconds = 30;
    bool _isSubmitting = false;
    std::optional<Json> _currentAvatar;
    bool _isLoadingAvatar = true;
};

} // namespace qh
