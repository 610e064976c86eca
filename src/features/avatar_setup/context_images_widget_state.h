#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/avatar/avatar_list_field.h"

namespace qh {

// One context image as the panel shows it.
struct ContextImage {
    QString name, description, url;
    static ContextImage fromMap(const platform::cloud::CloudMap &map);
    platform::cloud::CloudMap toMap() const;
};

// The context images panel of the avatar detail screen: pictures with a name and a description
// that help the AI understand the avatar (sidekicks, alter egos). Adding uploads the picture
// into the avatar's own folder under the storage quota; every change is written at once as a
// transform of the stored list, and the panel shows the list that write returned.
class ContextImagesWidgetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList images READ hostImages WRITE setImages NOTIFY inputsChanged)
    Q_PROPERTY(bool disabled MEMBER _disabled NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY stateChanged)
public:
    static constexpr const char *AddSheet = "qrc:/Quarnhold/features/avatar_setup/ContextImageSheet.qml";
    static constexpr const char *ConfirmDialog = "qrc:/Quarnhold/features/settings/account/AvatarConfirmDialog.qml";

    explicit ContextImagesWidgetState(QObject *parent = nullptr);

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    QVariantList hostImages() const { return _hostImages; }
    // The host's list: one equal in content to the one it gave before keeps the shown list.
    void setImages(const QVariantList &images);
    const std::vector<ContextImage> &shown() const { return _shown; }
    QVariantList items() const;
    bool busy() const { return _busy; }
    bool adding() const { return _adding; }

    // The stored file name: time, "_", the typed name with only [A-Za-z0-9_-] kept (others
    // become "_"), ".jpg", so no typed text can choose another folder.
    static QString fileNameFor(const QString &typedName, qint64 millis);

    // The sheets and the question; tests put their own in.
    using AddAsk = std::function<QCoro::Task<std::optional<QVariantMap>>()>;
    using EditAsk = std::function<QCoro::Task<std::optional<QVariantMap>>(ContextImage)>;
    using Confirm = std::function<QCoro::Task<bool>(QString name)>;
    void setAddSheetForTesting(AddAsk ask) { _askAdd = std::move(ask); }
    void setEditSheetForTesting(EditAsk ask) { _askEdit = std::move(ask); }
    void setDeleteConfirmationForTesting(Confirm confirm) { _confirmDelete = std::move(confirm); }

    Q_INVOKABLE void addImage();
    Q_INVOKABLE void editImage(int index);
    Q_INVOKABLE void deleteImage(int index);
    QCoro::Task<> _addContextImage();
    QCoro::Task<> _editContextImage(int index);
    QCoro::Task<> _deleteContextImage(int index);

signals:
    void inputsChanged();
    void stateChanged();
    void changed();

private:
    // Static so a flow whose panel has gone still finishes its write and its file.
    static QCoro::Task<AvatarListField::List> writeList(QString avatarId, AvatarListField::Transform transform);
    static QCoro::Task<> deleteUploadedFile(QString avatarId, QString url);
    void parse(const AvatarListField::List &list);

    QString _avatarId;
    QVariantList _hostImages;
    std::vector<ContextImage> _shown;
    bool _disabled = false, _busy = false, _adding = false;
    AddAsk _askAdd;
    EditAsk _askEdit;
    Confirm _confirmDelete;
};

// The add and edit sheets' own state: the chosen picture and the checks before closing.
class ContextImageSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool editing MEMBER _editing NOTIFY changed)
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY changed)
    // The chosen file as an address an Image can load, whatever characters its path holds.
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
public:
    explicit ContextImageSheetState(QObject *parent = nullptr);
    QString imagePath() const { return _imagePath; }
    QUrl imageUrl() const { return _imagePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(_imagePath); }
    bool picking() const { return _picking; }
    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;
    void setPickerForTesting(Picker picker) { _picker = std::move(picker); }

    Q_INVOKABLE void pick();
    QCoro::Task<> _pick();
    // The sheet's result, or none after the error toast of the first check that fails.
    std::optional<QVariantMap> result(const QString &name, const QString &description) const;
    // "Add Image" / "Save Changes": closes the sheet with the result when the checks pass.
    Q_INVOKABLE void submit(const QString &name, const QString &description);

signals:
    void changed();

private:
    bool _editing = false;
    bool _picking = false;
    QString _imagePath;
    Picker _picker;
};

} // namespace qh
