#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "base/api/api_service.h"
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/registry/registry.h"

namespace qh {

// The one controller of the first-time flow: collects the screens' answers, uploads the
// selfie, starts the avatar job, follows it through its status document, finalises it, and
// marks onboarding complete. A running job is kept as a pending task on the user document so
// that a restart can adopt it again.
class FirstTimeFlowController : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("found in the service registry")
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY answersChanged)
    Q_PROPERTY(QString selfiePath READ selfiePath WRITE setSelfiePath NOTIFY answersChanged)
    Q_PROPERTY(bool useSelfieAsIs READ useSelfieAsIs WRITE setUseSelfieAsIs NOTIFY answersChanged)
    Q_PROPERTY(QString age READ age WRITE setAge NOTIFY answersChanged)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY answersChanged)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY answersChanged)
    Q_PROPERTY(QString avatarDescription READ avatarDescription WRITE setAvatarDescription NOTIFY answersChanged)
    Q_PROPERTY(QStringList requestedStyles READ requestedStyles WRITE setRequestedStyles NOTIFY answersChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool generationFailed READ generationFailed NOTIFY generationFailedChanged)
    Q_PROPERTY(QVariantMap avatarResult READ avatarResultMap NOTIFY avatarResultChanged)

public:
    // A status document missing for more snapshots than this fails the generation.
    static constexpr int MissingSnapshotLimit = 30;

    explicit FirstTimeFlowController(QObject *parent = nullptr);

    // The registered controller, registered first when there is none. It lives for the whole
    // flow, never with the screen that happened to ask first: the screens replace each other.
    static std::shared_ptr<FirstTimeFlowController> ensureRegistered();
    ~FirstTimeFlowController() override;

    void onClose() override { stopListeningToAvatarGeneration(); }

    // Answers of the screens (texts are kept trimmed where the screens trim them).
    QString avatarName() const { return _avatarName.value_or(QString()); }
    void setAvatarName(const QString &name);
    QString selfiePath() const { return _selfiePath.value_or(QString()); }
    void setSelfiePath(const QString &path);
    bool useSelfieAsIs() const { return _useSelfieAsIs; }
    void setUseSelfieAsIs(bool asIs);
    // Forgets the picked photo, so that the next start draws a portrait instead (the name
    // screen's close badge, and Start Over).
    Q_INVOKABLE void dropPhoto();
    QString age() const { return _age.value_or(QString()); }
    void setAge(const QString &age);
    QString gender() const { return _gender.value_or(QString()); }
    void setGender(const QString &gender);
    QString bio() const { return _bio.value_or(QString()); }
    void setBio(const QString &bio);
    QString avatarDescription() const { return _avatarDescription.value_or(QString()); }
    void setAvatarDescription(const QString &description);
    QStringList requestedStyles() const { return _requestedStyles.value_or(QStringList()); }
    void setRequestedStyles(const QStringList &styles);
    Q_INVOKABLE void setQuestionAnswer(const QString &question, const QString &answer);
    const QVariantMap &questionAnswers() const { return _questionAnswers; }
    QString referenceImageUrl() const { return _referenceImageUrl.value_or(QString()); }

    bool isGenerating() const { return _isGenerating; }
    void setGenerating(bool on);
    bool generationFailed() const { return _generationFailed; }
    const Json &avatarResult() const { return _avatarResult; }
    QVariantMap avatarResultMap() const;
    std::optional<QString> executionId() const { return _executionId; }
    std::optional<QString> avatarId() const { return _avatarId; }
    bool generationStarted() const { return _generationStarted; }
    int snapshotCount() const { return _snapshotCount; }
    bool generationSettled() const { return _generationSettled; }
    bool hasGenerationSubscription() const { return _generationSubscription.has_value(); }

    QCoro::Task<Json> validateAvatarName(QString name);
    // One upload at a time: a call while one runs joins it.
    QCoro::Task<> uploadSelfieEarly();
    // One start at a time: a call while one runs joins it. A failed or refused start shows as
    // a failed generation, so the confirmation screen offers Try Again.
    QCoro::Task<> startAvatarGenerationEarly();
    QCoro::Task<bool> checkAndResumePendingAvatarTask();
    QCoro::Task<QString> recoverPendingTaskFromServer();
    void startListeningToAvatarGeneration();
    void stopListeningToAvatarGeneration();
    void pollAvatarStatus();
    QCoro::Task<> clearPendingAvatarTask();
    void resetGenerationState();
    QCoro::Task<> completeOnboarding();

    // The photo for the avatar, from the computer's picker (JPEG at quality 80); asIs uses it
    // as the picture itself, without generation. A cancelled pick changes nothing.
    QCoro::Task<> pickPhoto(bool asIs);
    Q_INVOKABLE void choosePhoto(bool asIs);
    // The name screen's back arrow: the welcome screen alone on the stack.
    Q_INVOKABLE void backToWelcome();

    // Step 1 done: keeps the name step's answers, starts the photo upload, opens step 2.
    Q_INVOKABLE void proceedFromName();
    // Step 2 done: keeps the description and styles, opens step 3.
    Q_INVOKABLE void proceedFromDescription(const QString &description, const QStringList &styles);
    Q_INVOKABLE bool canProceedFromName() const { return !avatarName().isEmpty(); }
    // The twelve style chips, in their order.
    Q_INVOKABLE static QStringList styleNames();

    // The body of POST /avatars/start for the current answers.
    ApiService::AvatarCreation creationRequest(const QString &uid) const;

signals:
    void answersChanged();
    void isGeneratingChanged();
    void generationFailedChanged();
    void avatarResultChanged();

private:
    QCoro::Task<> _uploadSelfie();
    QCoro::Task<> _startGeneration();
    QCoro::Task<> _finalizeAvatarCreation(QString imageUrl);
    QCoro::Task<> _hydrateFromFinalizedResponse(Json answer);
    QCoro::Task<> _seedLifeContext();
    void onStatusSnapshot(bool exists, bool hasData, const QString &status, const QString &imageUrl);
    void failGeneration();
    void setFailed(bool failed);
    void setAvatarResult(Json result);

    ApiService _api;
    std::optional<QString> _avatarName;
    std::optional<QString> _selfiePath;
    bool _useSelfieAsIs = false;
    std::optional<QString> _age;
    std::optional<QString> _gender;
    std::optional<QString> _bio;
    std::optional<QString> _avatarDescription;
    std::optional<QStringList> _requestedStyles;
    std::optional<QString> _referenceImageUrl;
    QVariantMap _questionAnswers;
    bool _isGenerating = false;
    bool _generationFailed = false;
    Json _avatarResult = Json::object();
    std::optional<QString> _executionId;
    std::optional<QString> _avatarId;
    bool _generationStarted = false;
    int _snapshotCount = 0;
    bool _generationSettled = false;
    // Empty only after stopListening; a listener that ended by itself stays here, cancelled.
    std::optional<platform::Subscription> _generationSubscription;
    int _listenGeneration = 0;
    platform::SharedTask<> _uploading;
    platform::SharedTask<> _starting;
};

} // namespace qh
