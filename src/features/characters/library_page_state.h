#pragma once
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/models/keyed_list_model.h"

namespace qh {

class CharactersScenariosLibraryController;
struct CharacterCard;
struct ScenarioCard;

// One section of a library tab. Roles: title, icon, tint ("accent" or a colour), isPrivate, featureFirst, items
// (card maps: id, kind, title, subtitle, imageUrl, likes, interactions, authorLabel,
// creatorUid, badge).
struct LibrarySection {
    QString title;
    QString icon;
    QString color;
    bool isPrivate = false;
    bool featureFirst = false;
    QVariantList items;

    QString key() const { return title; }
    static QList<QByteArray> roleNames() { return {"title", "icon", "tint", "isPrivate", "featureFirst", "items"}; }
    QVariant value(int role) const;
    bool operator==(const LibrarySection &) const = default;
};

// What the library page shows for the selected tab, built from the registered controller:
// the sections (search results, or featured and own), the empty text, the first-load spinner.
class LibraryPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int initialTab READ initialTab WRITE setInitialTab NOTIFY initialTabChanged)
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    Q_PROPERTY(qh::platform::KeyedListModelBase *sections READ sectionsModel CONSTANT)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool searchMode READ searchMode NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
public:
    // The registered controller, made (and its first load started) when none is.
    explicit LibraryPageState(QObject *parent = nullptr);
    explicit LibraryPageState(std::shared_ptr<CharactersScenariosLibraryController> controller, QObject *parent = nullptr);
    ~LibraryPageState() override;

    void classBegin() override {}
    // The page's initial tab is applied once, when the page is built.
    void componentComplete() override;

    int initialTab() const { return _initialTab; }
    void setInitialTab(int tab);
    CharactersScenariosLibraryController &controller() const { return *_controller; }
    QObject *controllerObject() const;
    platform::KeyedListModelBase *sectionsModel() { return &_sections; }
    const std::vector<LibrarySection> &sections() const { return _sections.rows(); }

    bool showSpinner() const;
    bool searchMode() const;
    QString emptyText() const;
    QString emptyIcon() const;
    bool refreshing() const { return _refreshing; }

    Q_INVOKABLE void selectTab(int tab);
    // Opens the search, or closes it (emptying the query).
    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void setQuery(const QString &text);
    // Pull to refresh: `refreshing` stays true until all four lists are loaded again.
    Q_INVOKABLE void refresh();
    // The page is in view again after the one above it went (a story, a drawer's chat): its
    // lists are read afresh without the spinner, so a count that moved meanwhile is current.
    Q_INVOKABLE void shownAgain();
    // A card's tap: the detail sheet of that character or scene, whose Talk / Play starts its story.
    Q_INVOKABLE void openItem(const QString &kind, const QString &id);
    // The top bar's plus: the create menu (an avatar first); a creation refreshes the lists.
    Q_INVOKABLE void openCreateMenu();

    // A card as the page draws it; the author label only on a large featured card.
    static QVariantMap characterItem(const CharacterCard &card, bool large);
    static QVariantMap scenarioItem(const ScenarioCard &card, bool large);
    // A featured card's author: the avatar's name once known, "Your Avatar" for the person's
    // own until then, else nothing (never the avatar's id).
    static QString authorLabelOf(const std::optional<QString> &creatorId);

    void rebuild();

signals:
    void initialTabChanged();
    void changed();

private:
    std::vector<LibrarySection> characterSections() const;
    std::vector<LibrarySection> scenarioSections() const;

    std::shared_ptr<CharactersScenariosLibraryController> _controller;
    platform::KeyedListModel<LibrarySection> _sections;
    int _initialTab = 0;
    bool _refreshing = false;
    bool _rereading = false;
    // Avatars whose names were asked for, so that a rebuild asks for each once.
    QSet<QString> _namesAsked;
    void readAuthorNames();
};

} // namespace qh
