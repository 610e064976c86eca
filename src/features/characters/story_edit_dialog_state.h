#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/story/story_service.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// The edit dialog of one of the person's own characters or scenes: its texts and lists, its
// picture, who can play it, and deleting it. Loaded once from the document the opener read;
// nothing is sent before Save, and closing drops every edit.
class StoryEditDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the detail sheet's Edit")
    Q_PROPERTY(bool isScenario READ isScenario CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString deleteLabel READ deleteLabel CONSTANT)
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY changed)
    Q_PROPERTY(QString visibilityText READ visibilityText NOTIFY changed)
    Q_PROPERTY(QString pickedPicture READ pickedPicture NOTIFY changed)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool redrawing READ redrawing NOTIFY changed)
public:
    using Picker = std::function<QCoro::Task<std::optional<QString>>()>;

    // `data` is the document's fields; `onUpdated` runs after a save or delete went through.
    StoryEditDialogState(StoryKind kind, QString id, Json data, std::function<void()> onUpdated,
                         platform::cloud::CloudDb *db = nullptr, QObject *parent = nullptr);
    ~StoryEditDialogState() override;

    bool isScenario() const { return _kind == StoryKind::Scenario; }
    QString heading() const;
    QString deleteLabel() const;
    QVariantList sections() const;
    int revision() const { return _revision; }
    bool isPublic() const { return _isPublic; }
    void setPublic(bool value);
    QString visibilityText() const;
    QString pickedPicture() const;
    QString pictureUrl() const { return _pictureUrl.value_or(QString()); }
    bool isSaving() const { return _isSaving; }
    bool redrawing() const { return _redrawing; }

    Q_INVOKABLE QString text(const QString &key) const { return _texts.value(key); }
    Q_INVOKABLE void setText(const QString &key, const QString &value);
    Q_INVOKABLE QStringList list(const QString &key) const { return _lists.value(key); }
    // Appends the trimmed input; false (keep the input) when it is blank.
    Q_INVOKABLE bool addItem(const QString &key, const QString &input);
    Q_INVOKABLE void removeItem(const QString &key, int position);

    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void save();
    Q_INVOKABLE void deleteItem();
    Q_INVOKABLE void drawNewPicture();
    // Closes without saving.
    Q_INVOKABLE void cancel();

    // What a save sends, in the server's order.
    Json fields() const;

    // The dialog on screen is this modal; its closing from outside ends the dialog too.
    void setModalId(int id) { _modalId = id; }
    void markClosed() { _shown = false; }
    bool shown() const { return _shown; }
    void setPickerForTesting(Picker picker) { _picker = std::move(picker); }

signals:
    void changed();

private:
    QCoro::Task<> _pickImage();
    QCoro::Task<> _save();
    QCoro::Task<> _delete();
    QCoro::Task<> _redraw();
    void close();
    void touch();

    StoryKind _kind;
    QString _id;
    Json _data;
    std::function<void()> _onUpdated;
    platform::cloud::CloudDb *_db;
    QHash<QString, QString> _texts;
    QHash<QString, QStringList> _lists;
    bool _isPublic = false;
    std::optional<QString> _pictureUrl;
    std::optional<QString> _pickedImage;
    bool _isSaving = false;
    bool _redrawing = false;
    bool _shown = true;
    int _modalId = 0;
    int _revision = 0;
    Picker _picker;
};

} // namespace qh
