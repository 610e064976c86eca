#pragma once
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "features/main/view/search_agent/widgets/agent_music_card.h"

namespace qh {

// A song card's state for its view: the shown take, its title, cover and counter, the
// stage's words while a take is being made, and saving the take into Downloads.
class AgentMusicCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(bool regenerating READ regenerating WRITE setRegenerating NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString takeChip READ takeChip NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString stageText READ stageText NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(bool published READ published NOTIFY changed)
public:
    explicit AgentMusicCardModel(QObject *parent = nullptr) : QObject(parent) {}

    QVariantMap attachment() const { return _attachment; }
    void setAttachment(const QVariantMap &attachment);
    bool generating() const { return _generating; }
    void setGenerating(bool g);
    bool regenerating() const { return _regenerating; }
    void setRegenerating(bool r);

    QString title() const { return _state.shownTitle(); }
    QString takeChip() const { return busy() ? QStringLiteral("Generating") : _state.takeChip(); }
    QString url() const { return _state.url(); }
    QString cover() const;
    bool busy() const { return _generating || _regenerating; }
    // "Composing your track…" before the first take, "Composing another take…" after.
    QString stageText() const;
    bool canGoBack() const { return _state.index() > 0; }
    bool canGoForward() const { return _state.index() < _state.takes().size() - 1; }
    bool published() const { return _state.published(); }

    Q_INVOKABLE void show(int delta);
    // Saves the shown take as audio, or says the song is still being made.
    Q_INVOKABLE void download();

    const AgentMusicCardState &state() const { return _state; }

signals:
    void changed();

private:
    void rebuild();

    QVariantMap _attachment;
    bool _generating = false;
    bool _regenerating = false;
    AgentMusicCardState _state;
};

} // namespace qh
