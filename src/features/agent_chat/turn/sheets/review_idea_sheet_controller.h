#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/requests/action_required_item.h"
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include "platform/time/clock.h"

namespace qh {

// The sheet in which the person reviews an idea the agent proposed: every part of the plan is
// editable and saved into the event a moment after the last change. Generate, Talk about this
// and Reject close it and hand over to the opener. The view binds to it and forwards input.
class ReviewIdeaSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened through ReviewIdeaSheetController::open")
    Q_PROPERTY(QString format READ format CONSTANT)
    Q_PROPERTY(QString headerIcon READ headerIcon CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString bannerText READ bannerText CONSTANT)
    Q_PROPERTY(QString generateLabel READ generateLabel CONSTANT)
    Q_PROPERTY(QVariantList ideaFields READ ideaFields CONSTANT)
    Q_PROPERTY(QString specKind READ specKind CONSTANT)
    Q_PROPERTY(QVariantList captionFields READ captionFields CONSTANT)
    Q_PROPERTY(bool captionHeading READ captionHeading CONSTANT)
    Q_PROPERTY(bool visualFormat READ visualFormat CONSTANT)
    Q_PROPERTY(bool isMusic READ isMusic CONSTANT)
    Q_PROPERTY(QString lastError READ lastError CONSTANT)
    Q_PROPERTY(QString eventId READ eventId CONSTANT)
    Q_PROPERTY(QString avatarId READ avatarId CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QStringList slideTexts READ slideTexts NOTIFY slidesChanged)
    Q_PROPERTY(int slideCount READ slideCount NOTIFY slidesChanged)
    Q_PROPERTY(int duration READ duration NOTIFY changed)
    Q_PROPERTY(QVariantList platformChips READ platformChips NOTIFY changed)
    Q_PROPERTY(QStringList references READ references NOTIFY changed)
    Q_PROPERTY(int saveState READ saveState NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
public:
    static constexpr const char *kViewUrl = "qrc:/Quarnhold/features/agent_chat/turn/sheets/ReviewIdeaSheet.qml";
    static constexpr platform::Micros SaveDelay = std::chrono::milliseconds(800);
    static constexpr platform::Micros SavedShown = std::chrono::seconds(2);
    static constexpr int SaveHidden = 0, Saving = 1, Saved = 2;

    struct Hooks {
        // Writes the changed keys into the event; true when stored.
        std::function<QCoro::Task<bool>(QString eventId, Json changes)> save;
        std::function<void()> close;
        std::function<void()> onGenerate;
        std::function<void()> onDiscuss;
        std::function<void()> onReject;
    };

    explicit ReviewIdeaSheetController(ActionRequiredItem item, Hooks hooks = {}, QObject *parent = nullptr);
    ~ReviewIdeaSheetController() override;

    // Opens the sheet; completes once it has closed, whichever way.
    static QCoro::Task<> open(ActionRequiredItem item, std::function<void()> onDiscuss, std::function<void()> onGenerate,
                              std::function<void()> onReject);

    // ---- the layout, from the format
    QString format() const { return _fmt; }
    QString headerIcon() const { return iconFor(_fmt); }
    QString subtitle() const;
    QString bannerText() const { return bannerFor(_fmt); }
    QString generateLabel() const { return generateLabelFor(_fmt); }
    QVariantList ideaFields() const;
    QString specKind() const;
    QVariantList captionFields() const;
    bool captionHeading() const { return _fmt != QLatin1String("text") && _fmt != QLatin1String("music"); }
    bool visualFormat() const { return isVisualFormat(_fmt); }
    bool isMusic() const { return _fmt == QLatin1String("music"); }
    QString lastError() const { return _item.widgetConfig.lastError.value_or(QString()).trimmed(); }
    QString eventId() const { return _item.eventId; }
    QString avatarId() const { return _item.avatarId; }

    // ---- the person's edits
    QVariantMap texts() const;
    QString text(const QString &key) const { return _texts.value(key); }
    Q_INVOKABLE void setText(const QString &key, const QString &value);
    QStringList slideTexts() const { return _slides; }
    int slideCount() const { return _slideCount; }
    Q_INVOKABLE void setSlideText(int index, const QString &value);
    Q_INVOKABLE void setSlides(int wish);
    int duration() const { return _duration; }
    Q_INVOKABLE void setDuration(int seconds);
    QVariantList platformChips() const;
    QStringList platformChoices() const { return _choices; }
    QStringList selectedPlatforms() const { return _selected; }
    Q_INVOKABLE void togglePlatform(const QString &key);
    QStringList references() const { return _references; }
    Q_INVOKABLE void setReferences(const QStringList &urls);

    int saveState() const { return _saveState; }
    bool generating() const { return _generating; }
    QString failure() const { return _failure; }
    bool savePending() const { return _saveTimer.isActive(); }

    // ---- the ways out
    Q_INVOKABLE void generate();
    QCoro::Task<> generateNow();
    Q_INVOKABLE void discuss();
    Q_INVOKABLE void rejectIdea();
    Q_INVOKABLE void closeSheet();
    // The sheet has gone: a queued edit is written once, then nothing more.
    Q_INVOKABLE void dispose();

    // One save in the sheet's chain; true when the idea is stored as shown.
    QCoro::Task<bool> saveNow();

    // ---- rules
    static QString formatOf(const ActionRequiredItem &item);
    static bool isVisualFormat(const QString &fmt);
    static QString iconFor(const QString &fmt);
    static QString bannerFor(const QString &fmt);
    static QString generateLabelFor(const QString &fmt);
    static QString platformLabel(const QString &key);
    static QStringList defaultChoicesFor(const QString &fmt);
    static QStringList parseHashtags(const QString &text);
    static QString hashtagText(const QStringList &tags);
    static int clampSlides(std::optional<qint64> stored);
    // The non-empty slide texts, trimmed, in order.
    static QStringList slideValues(const QStringList &slides);

    // What one save compares and writes: key, comparable form, value written.
    struct Entry {
        QString key;
        QString comparable;
        Json value;
        bool writable = true;
    };
    std::vector<Entry> snapshot() const;
    // The keys the sheet last knows to be stored, in their comparable form.
    QHash<QString, QString> lastSaved() const { return *_lastSaved; }

signals:
    void changed();
    void textsChanged();
    void slidesChanged();

private:
    void _queueSave(bool immediate = false);
    void _setSaveState(int state);
    void _closeThen(const std::function<void()> &then);

    ActionRequiredItem _item;
    Hooks _hooks;
    QString _fmt;
    QHash<QString, QString> _texts;
    QStringList _slides;
    int _slideCount = 4;
    int _duration = 30;
    QStringList _choices;
    QStringList _selected;
    QStringList _references;
    std::shared_ptr<QHash<QString, QString>> _lastSaved = std::make_shared<QHash<QString, QString>>();
    std::shared_ptr<platform::SerialChain> _saves = std::make_shared<platform::SerialChain>();
    platform::TimerHandle _saveTimer;
    platform::TimerHandle _savedTimer;
    int _saveState = SaveHidden;
    bool _generating = false;
    bool _disposed = false;
    bool _closing = false;
    QString _failure;
};

} // namespace qh
