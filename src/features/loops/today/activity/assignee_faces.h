#pragma once
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include "features/loops/today/today_screen_state.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

class AssigneeDirectory;
class LoopsController;
struct Assignee;

// The assignee directory as the views see it: a face ({id, name, photo, icon, kind}) for any
// id, and the picker's rows and words. Using it registers
// the directory, so the person's avatars and the "Me" picture load.
class AssigneeFaces : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Changes whenever a face may read differently; bindings that call face() read it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QVariantList everyone READ everyone NOTIFY changed)
public:
    explicit AssigneeFaces(std::shared_ptr<AssigneeDirectory> directory = {}, QObject *parent = nullptr);
    ~AssigneeFaces() override;
    static AssigneeFaces *create(QQmlEngine *, QJSEngine *) { return new AssigneeFaces; }

    // One assignee as the face draws it; Me carries the directory's "Me" picture.
    static QVariantMap faceOf(const Assignee &assignee, const QString &mePhoto);

    int revision() const { return _revision; }
    // Me, the agent profiles, then the avatars, each as a face.
    QVariantList everyone() const;

    // The face of an id; an id that no longer resolves gives Me (as the picker shows it).
    Q_INVOKABLE QVariantMap face(const QString &id) const;
    // Whether the id resolves to anyone.
    Q_INVOKABLE bool known(const QString &id) const;
    // "Assign" without an id; "For <name>", or "For <id>" when it no longer resolves.
    Q_INVOKABLE QString pickerTooltip(const QString &currentId) const;
    // What the picker reports for a chosen value: nothing (undefined) for Me, else the id.
    Q_INVOKABLE QVariant pickedId(const QString &value) const;

    AssigneeDirectory &directory() const { return *_directory; }

signals:
    void changed();

private:
    void bump();

    std::shared_ptr<AssigneeDirectory> _directory;
    int _revision = 0;
};

// The Activity page's who-filter menu button: its label, tint and items, and what a choice
// sets on the board. Follows the agent profiles, the avatars and the board's filter.
class ActivityWhoFilterState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::TodayScreenState *pageState READ pageState WRITE setPageState NOTIFY pageStateChanged)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool tinted READ tinted NOTIFY changed)
    // {label, value, divider} per item, in menu order.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
public:
    explicit ActivityWhoFilterState(QObject *parent = nullptr);
    ~ActivityWhoFilterState() override;

    TodayScreenState *pageState() const { return _page; }
    void setPageState(TodayScreenState *page);
    // The board the menu filters (the page's, or one given directly).
    LoopsController *controller() const;
    void setController(LoopsController *controller);
    void setDirectory(std::shared_ptr<AssigneeDirectory> directory);

    QString label() const;
    bool tinted() const;
    QVariantList items() const;
    // "__all__", "__me__", "av:<avatar id>" or an agent id.
    Q_INVOKABLE void choose(const QString &value);

signals:
    void pageStateChanged();
    void changed();

private:
    AssigneeDirectory *dir() const;

    QPointer<TodayScreenState> _page;
    QPointer<LoopsController> _controller;
    QMetaObject::Connection _boardLink;
    std::shared_ptr<AssigneeDirectory> _directory;
};

} // namespace qh
