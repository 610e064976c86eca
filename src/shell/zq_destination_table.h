#pragma once
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The destination table as the rail, the breadcrumb and the empty pages read it. Rows are
// maps: dest (index), label, icon, selectedIcon, glyph, shortcutLabel, collapsedTooltip.
// `changed` follows the primary agent, whose name labels the agent row.
class ZqDestinationTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(QVariantMap settings READ settings NOTIFY changed)
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY changed)
    Q_PROPERTY(QVariantList chords READ chords CONSTANT)
    // Grows with every change: bindings that call labelOf read it to follow renames.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    explicit ZqDestinationTable(QObject *parent = nullptr);
    static ZqDestinationTable *create(QQmlEngine *, QJSEngine *) { return new ZqDestinationTable; }

    // Each group: {title, rows}.
    QVariantList groups() const;
    QVariantMap settings() const;
    QVariantMap profile() const;
    int revision() const { return _revision; }
    // The destination chords of the table: {sequence ("Ctrl+1"), dest}, in table order.
    static QVariantList chords();
    // The breadcrumb's label; the three destinations without a record are named too.
    Q_INVOKABLE static QString labelOf(int index);
    // The index of a destination by its enum name ("music"), -1 for none: what a page names as
    // its breadcrumb parent.
    Q_INVOKABLE static int indexNamed(const QString &name);
    // "Expand sidebar  (Ctrl+B)", "Collapse sidebar  (Ctrl+B)" or, when the toggle is not
    // offered, "Widen the window to expand the sidebar".
    Q_INVOKABLE static QString railToggleTooltip(bool offered, bool expanded);

signals:
    void changed();

private:
    int _revision = 0;
};

} // namespace qh
