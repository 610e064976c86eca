#pragma once
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/studio/studio_model_catalog.h"

namespace qh {

class SearchAgentController;

// The models block of the agent chat's settings: a model per kind of work (kept in the
// person's user document), resolutions for pictures and videos, and the chat model and its
// thinking effort (the chat controller's own choices).
class AgentChatSettingsSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::SearchAgentController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString agentText READ agentText NOTIFY changed)
    Q_PROPERTY(bool agentSaving READ agentSaving NOTIFY changed)
    Q_PROPERTY(bool showEffort READ showEffort NOTIFY changed)
    Q_PROPERTY(QString effortText READ effortText NOTIFY changed)
    // How to turn web search on, while the server in use offers none; empty otherwise.
    Q_PROPERTY(QString webSearchNote READ webSearchNote NOTIFY changed)
public:
    struct Kind {
        QString kind;
        QString label;
        QString modelField;
        QString resolutionField;
    };
    static const QList<Kind> &kinds();
    static constexpr const char *ChatModelField = "automationChatModel";

    explicit AgentChatSettingsSheetState(QObject *parent = nullptr);

    SearchAgentController *controller() const;
    void setController(SearchAgentController *controller);
    bool loadFailed() const { return _loadFailed; }
    bool loaded() const { return _catalogue.has_value(); }
    // One row per kind but "agent": {kind, label, field, modelText, hasResolutions,
    // resolutionText, saving, resolutionSaving, note}.
    QVariantList rows() const;
    QString agentText() const;
    bool agentSaving() const { return _saving.contains(QString::fromLatin1(ChatModelField)); }
    bool showEffort() const;
    QString effortText() const;
    QString webSearchNote() const;
    // The note for a server that serves these tools (none: no list, so nothing is known to be missing).
    static QString webSearchNoteFor(const std::optional<QSet<QString>> &served);

    Q_INVOKABLE void load();
    // {id, title, subtitle, enabled, checked} per model of the kind.
    Q_INVOKABLE QVariantList modelOptions(const QString &kind) const;
    Q_INVOKABLE QVariantList resolutionOptions(const QString &kind) const;
    Q_INVOKABLE QVariantList agentOptions() const;
    Q_INVOKABLE QVariantList effortOptions() const;
    Q_INVOKABLE void pickModel(const QString &kind, const QString &id);
    Q_INVOKABLE void pickResolution(const QString &kind, const QString &resolution);
    Q_INVOKABLE void pickAgentModel(const QString &id);
    Q_INVOKABLE void pickEffort(const QString &level);

    QCoro::Task<> _load();
    // Writes one field of the user document (a deletion for none); false when it failed.
    QCoro::Task<bool> _persist(QString field, std::optional<QString> value);
    // The selection after loading, from the stored document and the catalogue.
    void applyLoaded(StudioModelCatalog catalogue, const Json &userDoc);
    std::optional<StudioModel> selectedModel(const QString &kind) const;
    QString selectedResolution(const QString &kind) const;

    // Seams for tests.
    std::function<QCoro::Task<std::optional<StudioModelCatalog>>()> fetchCatalogue;

signals:
    void changed();
    void controllerChanged();
    // A short message for a snackbar.
    void message(const QString &text);

private:
    const Kind *kindOf(const QString &kind) const;
    QCoro::Task<> _pickModel(QString kind, QString id);
    QCoro::Task<> _pickResolution(QString kind, QString resolution);
    QCoro::Task<> _pickAgentModel(QString id);
    std::optional<StudioModel> studioAgentMatch(const QString &id) const;
    QString agentOptionText(const Json &entry) const;

    QPointer<SearchAgentController> _controller;
    std::optional<StudioModelCatalog> _catalogue;
    bool _loadFailed = false;
    QMap<QString, QString> _models;
    QMap<QString, QString> _resolutions{{QStringLiteral("image"), QStringLiteral("1K")}, {QStringLiteral("video"), QStringLiteral("720p")}};
    QSet<QString> _saving;
    int _generation = 0;
};

} // namespace qh
