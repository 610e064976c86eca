#pragma once
#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace qh {

class AgentRegistry;
struct AgentProfile;

// The editor surfaces a thread can belong to, their badge tint and label, and which face a
// thread row shows.
class AgentSurfaceBadge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AgentSurfaceBadge *create(QQmlEngine *, QJSEngine *) { return new AgentSurfaceBadge; }

    static std::optional<QColor> tintFor(const QString &surface);
    Q_INVOKABLE static QColor tint(const QString &surface) { return tintFor(surface).value_or(QColor()); }
    Q_INVOKABLE static QString labelFor(const QString &surface);
    Q_INVOKABLE static bool isEditorSurface(const QString &surface) { return tintFor(surface).has_value(); }
    // The badge's diameter on a face of `size`.
    Q_INVOKABLE static double diameter(double size);
    // The picture a badged face shows for a profile of `kind` ("" for no profile): the
    // personal agent's own, the primary's for an object agent, the active agent's for none.
    static std::optional<QString> faceImage(const std::optional<AgentProfile> &profile, const AgentRegistry &registry);
};

// The strip of agent faces over an empty thread: collapsed to the active agent, opened to
// all of them; a pick collapses it again. Shown only with two agents or more.
class AgentStripModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(QVariantMap active READ active NOTIFY changed)
    Q_PROPERTY(QVariantList agents READ agents NOTIFY changed)
public:
    explicit AgentStripModel(QObject *parent = nullptr);
    // Tests give their own registry.
    void setRegistry(AgentRegistry *registry);

    bool shown() const;
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    // {id, name, imageUrl}; the name is "Companion" without an active agent.
    QVariantMap active() const;
    // Every profile in the registry's order, each with `selected`.
    QVariantList agents() const;

    // Picks the n-th agent of the list as it is now, then collapses.
    Q_INVOKABLE void pick(int index);

signals:
    void changed();
    void picked(const QString &agentId);

private:
    AgentRegistry *registry() const;
    AgentRegistry *_registry = nullptr;
    bool _expanded = false;
};

} // namespace qh
