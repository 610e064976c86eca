#pragma once
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <vector>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"
#include "services/avatar/cover_position.h"
#include "features/avatar_setup/voice_sample_recorder_widget_state.h"

class QUrl;

namespace qh {

// The editor of one owned avatar: display name, picture, description and creative brief,
// saving to both copies of the avatar (and the current-avatar pointer when it is this one),
// and deletion through the server. The record is the opener's own map: a rename writes the
// new "name" back into it.
// On opening it re-reads both copies for the lists, the private flag, the cover and the social
// handles. It owns the voice sample panel's state, whose upload its save asks for, and switches
// the avatar's automation through the server. The saved cover shows at its stored framing
// (`CoverPosition`), which is never edited here; a picked one shows centred at the top.
class AvatarDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the avatars screen")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString creativeBrief READ creativeBrief WRITE setCreativeBrief NOTIFY changed)
    Q_PROPERTY(QString shownPicture READ shownPicture NOTIFY changed)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(QString shownCover READ shownCover NOTIFY changed)
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY changed)
    Q_PROPERTY(QString coverFraming READ coverFraming NOTIFY changed)
    Q_PROPERTY(bool privateProfileSupported READ privateProfileSupported NOTIFY changed)
    Q_PROPERTY(bool privateProfile READ privateProfile NOTIFY changed)
    Q_PROPERTY(bool privacySaving READ privacySaving NOTIFY changed)
    Q_PROPERTY(QStringList inspirationProfiles READ inspirationProfiles NOTIFY changed)
    Q_PROPERTY(QVariantMap socialHandles READ socialHandles NOTIFY changed)
    Q_PROPERTY(QVariantList contextImageMaps READ contextImageMaps NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId CONSTANT)
    Q_PROPERTY(QString recordName READ recordName NOTIFY changed)
    Q_PROPERTY(VoiceSampleRecorderWidgetState *voicePanel READ voicePanel CONSTANT)
    Q_PROPERTY(bool automationEnabled READ automationEnabled NOTIFY changed)
    Q_PROPERTY(bool automationToggling READ automationToggling NOTIFY changed)
    Q_PROPERTY(QString adsLine READ adsLine CONSTANT)
public:
    static constexpr int NameLimit = 60;
    static constexpr int BriefLimit = 7000;
    // How long a drawing may take before the page gives up on it.
    static constexpr platform::Micros GenerationTimeout{180'000'000};

    AvatarDetailController(std::shared_ptr<platform::cloud::CloudMap> avatar, std::function<void()> onUpdated,
                           std::function<void()> onDeleted, QObject *parent = nullptr);
    ~AvatarDetailController() override;

    // Pushes the page for the record.
    static void open(std::shared_ptr<platform::cloud::CloudMap> avatar, std::function<void()> onUpdated, std::function<void()> onDeleted);

    QString title() const;
    QString displayName() const { return _name; }
    void setDisplayName(const QString &text);
    QString description() const { return _description; }
    void setDescription(const QString &text);
    QString creativeBrief() const { return _creativeBrief; }
    void setCreativeBrief(const QString &text);
    // The drawn picture, else the picked file as a URL, else the stored picture, else "".
    QString shownPicture() const;
    bool hasPicture() const { return _generatedUrl || _pickedPicture || !_shownPictureUrl.isEmpty(); }
    bool generating() const { return _generating; }
    const std::optional<QString> &generatedUrl() const { return _generatedUrl; }
    bool saving() const { return _saving; }
    // The picked cover as a URL, else the saved cover, else "".
    QString shownCover() const;
    bool hasCover() const { return _pickedCover || !_savedCoverUrl.isEmpty(); }
    bool coverRemoved() const { return _coverRemoved; }
    // Where the shown cover of that size is drawn in a box of that size.
    Q_INVOKABLE QRectF coverFrame(qreal pictureWidth, qreal pictureHeight, qreal boxWidth, qreal boxHeight) const;
    QString coverFraming() const { return shownCoverPosition().toString(); }
    bool privateProfileSupported() const { return _privateSupported; }
    bool privateProfile() const { return _private; }
    bool privacySaving() const { return _privacySaving; }
    bool pictureRemoved() const { return _pictureRemoved; }
    const QString &avatarId() const { return _originalAvatarId; }
    // The lists as loaded for the panels; a panel shows what its own write returned.
    QStringList inspirationProfiles() const { return _inspirationProfiles; }
    const std::vector<platform::cloud::CloudMap> &contextImages() const { return _contextImages; }
    QVariantMap socialHandles() const;
    QVariantList contextImageMaps() const;
    // The record's "name" as it is now (a rename writes it back), empty without one.
    QString recordName() const;
    int listEditCount() const { return _listEditCount; }
    VoiceSampleRecorderWidgetState *voicePanel() const { return _voicePanel; }
    bool automationEnabled() const { return _automationEnabled; }
    bool automationToggling() const { return _automationToggling; }
    // "Connect and manage ad accounts on " and the website's host.
    static QString adsLine();
    // The website's "/ads" page for the avatar.
    QUrl adsPage() const;

    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;
    using Confirm = std::function<QCoro::Task<bool>()>;
    void setPickerForTesting(Picker picker) { _picker = std::move(picker); }
    void setCoverPickerForTesting(Picker picker) { _coverPicker = std::move(picker); }
    void setDeleteConfirmationForTesting(Confirm confirm) { _confirmDelete = std::move(confirm); }
    // The look sheet: the wanted look (empty = the usual one), or none when it was closed.
    using LookAsker = std::function<QCoro::Task<std::optional<QString>>(bool hasPicture)>;
    void setLookAskerForTesting(LookAsker ask) { _askLook = std::move(ask); }
    // "Disable automation?" with the avatar's name: true for "Disable".
    using NamedConfirm = std::function<QCoro::Task<bool>(QString name)>;
    void setDisableAutomationConfirmationForTesting(NamedConfirm confirm) { _confirmDisable = std::move(confirm); }
    // Opens a page in the person's browser; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl &)>;
    void setBrowserOpenerForTesting(BrowserOpener open) { _openBrowser = std::move(open); }

    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void removePicture();
    Q_INVOKABLE void pickCoverImage();
    Q_INVOKABLE void removeCover();
    Q_INVOKABLE void setPrivateProfile(bool value);
    Q_INVOKABLE void save();
    // Asks for the wanted look, then has the server draw a picture of the avatar from its name
    // and description, the current picture as the reference.
    Q_INVOKABLE void generate();
    Q_INVOKABLE void deleteAvatar();
    Q_INVOKABLE void toggleAutomation(bool enable);
    Q_INVOKABLE void openAdsPage();
    Q_INVOKABLE void back();
    // A list panel wrote its list: the avatar changed, and a reload no longer replaces the lists.
    Q_INVOKABLE void listChanged();
    // The page's destruction.
    Q_INVOKABLE void dispose() { _active = false; }

    QCoro::Task<> _pickImage();
    QCoro::Task<> _pickCoverImage();
    QCoro::Task<> _saveChanges();
    QCoro::Task<> _askLookThenGenerate();
    QCoro::Task<> _generateImage(QString look);
    // The drawn picture as stored: at most 512 pixels on its longer side, JPEG at quality 85.
    static QByteArray scaledJpeg(const QByteArray &image);
    QCoro::Task<> _setPrivateProfile(bool value);
    // Asks whether the private-profile row is offered.
    QCoro::Task<> _checkPrivateProfileSupported();
    // Re-reads the owner's copy and the global document.
    QCoro::Task<> _loadSavedLists();
    // The reads' one state change; the lists only when no panel wrote since editCountAtStart.
    void _applySavedLists(const platform::cloud::CloudMap *ownedData, const platform::cloud::CloudMap *globalData,
                          int editCountAtStart);
    QCoro::Task<> _deleteAvatar();
    QCoro::Task<> _toggleAvatarAutomation(bool enable);
    void _openAdsPage();
    // Copies the saved picture, cover and description texts into the pointer when it names this avatar.
    static QCoro::Task<> updateSelectedAvatarCopy(QString uid, QString avatarId, platform::cloud::CloudMap update);

signals:
    void changed();

private:
    void closePage();
    void stopListening() { _listener = platform::Subscription(); }
    void finishGeneration(const QString &executionId, std::optional<QString> picture, const QString &failure);

    std::shared_ptr<platform::cloud::CloudMap> _avatar;
    std::function<void()> _onUpdated, _onDeleted;
    QString _originalAvatarId, _name, _description, _creativeBrief, _shownPictureUrl;
    std::optional<QString> _pickedPicture, _pickedCover;
    QString _savedCoverUrl;
    CoverPosition _savedCoverPosition;
    CoverPosition shownCoverPosition() const { return _pickedCover ? CoverPosition::fallback() : _savedCoverPosition; }
    bool _coverRemoved = false;
    bool _privateSupported = false, _private = false, _privacySaving = false;
    bool _pictureRemoved = false;
    QStringList _inspirationProfiles;
    std::vector<platform::cloud::CloudMap> _contextImages;
    platform::cloud::CloudMap _socialHandles;
    int _listEditCount = 0;
    bool _saving = false;
    bool _generating = false;
    std::optional<QString> _generatedUrl, _executionId;
    platform::Subscription _listener;
    bool _active = true;
    Picker _picker, _coverPicker;
    Confirm _confirmDelete;
    LookAsker _askLook;
    NamedConfirm _confirmDisable;
    BrowserOpener _openBrowser;
    VoiceSampleRecorderWidgetState *_voicePanel = nullptr;
    bool _automationEnabled = false, _automationToggling = false;
};

} // namespace qh
