/*
 * Exposes a picture card to QML as properties that are mostly read straight from an
 * AgentImageCardState. The writable properties are inputs: setting one rebuilds that state, and
 * the derived properties follow from it. The properties share one changed() signal, so the view
 * reads them again together after an input change, a page step or a change in saving.
 */
#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "features/main/view/search_agent/widgets/agent_image_card.h"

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
    Q_PROPERTY(QString aspectText READ aspectText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    explicit AgentImageCardModel(QObject *parent = nullptr) : QObject(parent) {}

    // Returns the map as it was set, not what the state made of it.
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
    // This is the state's own aspect, which can differ from the aspectRatio input. An empty one is
    // shown as a long dash, so the view has text to draw.
    QString aspectText() const { return _state.aspect().isEmpty() ? QStringLiteral("\u2014") : _state.aspect(); }
    bool saving() const { return _saving; }

    // Moves by delta from the shown take: -1 for back, 1 for forward. The view can consult
    // canPageBack and canPageForward first.
    Q_INVOKABLE void page(int delta);
    // Saves the shown take into Downloads; a picture without a web address says so.
    Q_INVOKABLE void download();

signals:
    // Must follow every change to _state or _saving, since the getters compute on demand and QML
    // rereads them only on this signal.
    void changed();

private:
    // Needed after any of the three inputs changes; the state holds its own input and does not see
    // these fields.
    void rebuild();

    QVariantMap _attachment;
    bool _generating = false;
    QString _aspectRatio;
    // True from an accepted download() until its coroutine resumes. It is not part of the state's
    // input, so changing it needs the signal but no rebuild.
    bool _saving = false;
    AgentImageCardState _state;
};

} // namespace qh
