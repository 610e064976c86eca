#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "features/agent_chat/turn/cards/agent_image_card.h"

namespace qh {

// A picture card's state for its view: the take shown, the bar and tray words, and saving.
class AgentImageCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(QString aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY changed)
    Q_PROPERTY(QString shownUrl READ shownUrl NOTIFY changed)
    Q_PROPERTY(QString barText READ barText NOTIFY changed)
    Q_PROPERTY(bool showsPaging READ showsPaging NOTIFY changed)
    Q_PROPERTY(bool canPageBack READ canPageBack NOTIFY changed)
    Q_PROPERTY(bool canPageForward READ canPageForward NOTIFY changed)
    Q_PROPERTY(double aspectValue READ aspectValue NOTIFY changed)
    Q_PROPERTY(double waitingAspect READ waitingAspect NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt NOTIFY changed)
    Q_PROPERTY(QString referencesLabel READ referencesLabel NOTIFY changed)
    Q_PROPERTY(QString referencesNote READ referencesNote NOTIFY changed)
    Q_PROPERTY(QStringList references READ references NOTIFY changed)
    Q_PROPERTY(QString referenceScope READ referenceScope NOTIFY changed)
    Q_PROPERTY(QString aspectText READ aspectText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // The chat controller that makes new takes; without one the card cannot regenerate.
    Q_PROPERTY(QObject *takeSource READ takeSource WRITE setTakeSource NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY changed)
    Q_PROPERTY(QString pickerValue READ pickerValue NOTIFY changed)
    Q_PROPERTY(QStringList pickerMenu READ pickerMenu NOTIFY changed)
    Q_PROPERTY(QString regenerateLabel READ regenerateLabel NOTIFY changed)
public:
    // How a take is made, registered where the chat controller is known: the controller's
    // addImageTake, the person's words for its failures, and measuring a shown picture.
    struct TakeHooks {
        std::function<QCoro::Task<Json>(QObject *source, QString aspect, std::optional<Json> context, QString url,
                                        QString prompt, QStringList references)>
            addImageTake;
        std::function<QString(std::exception_ptr)> messageFor;
        std::function<QCoro::Task<QString>(QString url)> measureAspect;
    };

    explicit AgentImageCardModel(QObject *parent = nullptr) : QObject(parent) {}
    ~AgentImageCardModel() override;

    QVariantMap attachment() const { return _attachment; }
    void setAttachment(const QVariantMap &a);
    bool generating() const { return _generating; }
    void setGenerating(bool g);
    QString aspectRatio() const { return _aspectRatio; }
    void setAspectRatio(const QString &a);

    QString shownUrl() const { return _state.shownUrl(); }
    QString barText() const { return _state.barText(); }
    bool showsPaging() const { return _state.showsPaging(); }
    bool canPageBack() const { return _state.canPageBack(); }
    bool canPageForward() const { return _state.canPageForward(); }
    double aspectValue() const { return _state.aspectValue(); }
    double waitingAspect() const { return _state.waitingAspect(); }
    QString prompt() const { return _state.prompt(); }
    QString referencesLabel() const { return _state.referencesLabel(); }
    QString referencesNote() const { return _state.referencesNote(); }
    QStringList references() const { return _state.references(); }
    // Where the tray's strip files added references: per picture, else the chat's.
    QString referenceScope() const;
    QString aspectText() const { return _state.aspect().isEmpty() ? QStringLiteral("\u2014") : _state.aspect(); }
    bool saving() const { return _saving; }
    QObject *takeSource() const { return _takeSource; }
    void setTakeSource(QObject *source);
    bool canRegenerate() const { return _takeSource != nullptr; }
    bool busy() const { return _state.busy(); }
    QString error() const { return _state.error().value_or(QString()); }
    QString promptText() const { return _promptText; }
    void setPromptText(const QString &text);
    QString pickerValue() const { return _state.pickerValue(); }
    QStringList pickerMenu() const { return _state.pickerMenu(); }
    QString regenerateLabel() const { return busy() ? QStringLiteral("Generating\u2026") : QStringLiteral("Regenerate"); }

    Q_INVOKABLE void page(int delta);
    // What the full-screen viewer shows, {url, title, downloadTitle}: a tap on the picture opens
    // the attachment's own address with its title, the tray's "Open" the take now shown, untitled.
    Q_INVOKABLE QVariantMap viewerFor(bool fromTray) const;
    // Saves the shown take into Downloads; a picture without a web address says so.
    Q_INVOKABLE void download();
    // "Same as this image" chooses the empty aspect.
    Q_INVOKABLE void chooseAspect(const QString &label);
    // The tray's strip edited the references; the next take sends these.
    Q_INVOKABLE void chooseReferences(const QStringList &urls);
    // Makes a new take with the tray's prompt, references and aspect; its context replaces
    // the card's until the stored one catches up.
    Q_INVOKABLE void regenerate();
    QCoro::Task<> runRegenerate();

signals:
    void changed();

private:
    void rebuild();

    QVariantMap _attachment;
    bool _generating = false;
    QString _aspectRatio;
    bool _saving = false;
    QPointer<QObject> _takeSource;
    QString _promptText;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    AgentImageCardState _state;
};

} // namespace qh
