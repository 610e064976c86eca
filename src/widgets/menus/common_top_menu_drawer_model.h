#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "widgets/menus/common_top_menu_item.h"

namespace qh {

// The top menu drawer's content and actions: its width, the three cards of items with their
// labels and icons, which row is the host's own, the agent row's label, and what a tap does
// (close the drawer, then hand the item to the host, or open the agent).
class CommonTopMenuDrawerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The host's own item by name ("settings"); "" for none.
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QVariantList cards READ cardsVariant CONSTANT)
    Q_PROPERTY(QString agentLabel READ agentLabel NOTIFY agentLabelChanged)
public:
    enum class EntryKind { item, agent };
    struct Entry {
        EntryKind kind = EntryKind::item;
        CommonTopMenuItem item = CommonTopMenuItem::feed;
        QString label;
        QString glyph;        // a ZqNavGlyph name, or ""
        QString icon;         // a Material identifier when there is no glyph
        bool activityBadge = false;
    };
    struct Card {
        QString title;
        QList<Entry> entries;
    };

    explicit CommonTopMenuDrawerModel(QObject *parent = nullptr);

    // 0.75 of the screen width, at most 320.
    Q_INVOKABLE static double drawerWidth(double screenWidth);
    static const QList<Card> &cards();
    QVariantList cardsVariant() const;

    QString selected() const { return _selected ? commonTopMenuItemName(*_selected) : QString(); }
    void setSelected(const QString &name);
    std::optional<CommonTopMenuItem> selectedItem() const { return _selected; }
    Q_INVOKABLE bool isSelected(const QString &itemName) const;

    // The primary agent's name, or "Companion" when there is none.
    QString agentLabel() const;

    // A menu row's tap: closes the drawer, then hands the item to the host.
    Q_INVOKABLE void choose(const QString &itemName);
    // The agent row's tap: closes the drawer, then opens the agent.
    Q_INVOKABLE void openAgent();

signals:
    void selectedChanged();
    void agentLabelChanged();
    void closeRequested();
    void itemSelected(const QString &itemName);

private:
    std::optional<CommonTopMenuItem> _selected;
};

} // namespace qh
