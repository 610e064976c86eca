#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

class SearchAgentService;

// The chat's settings as its settings sheet binds them: the model the next turn uses, the
// models the endpoint offers, and the reasoning effort kept for each model. The chat
// controller owns it and reads the choice at every turn.
class ChatModelSettings : public QObject {
    Q_OBJECT

public:
    ChatModelSettings(std::shared_ptr<SearchAgentService> service, QObject *parent);

    QString selectedAiModel() const { return _selectedAiModel; }
    const QList<Json> &availableModels() const { return _availableModels; }
    QStringList reasoningEffortOptions() const;
    std::optional<QString> reasoningEffortDefault() const;
    std::optional<QString> selectedReasoningEffort() const;
    std::optional<QString> shownReasoningEffort() const;
    QString selectedModelLabel() const;
    // The model the next turn uses, and its entry of the model list (the settings sheet reads both).
    QString effectiveModelId() const;
    std::optional<Json> modelEntry(const QString &modelId) const;

    QCoro::Task<> selectAiModel(QString modelId);
    QCoro::Task<> selectReasoningEffort(std::optional<QString> level);
    QCoro::Task<> refreshAvailableModels();
    // The stored choices, then the endpoint's list.
    QCoro::Task<> load();

signals:
    void selectedAiModelChanged();
    void availableModelsChanged();
    void reasoningEffortsChanged();

private:
    void _setSelected(const QString &modelId);
    Json _storedEffortOfModel() const;

    std::shared_ptr<SearchAgentService> _service;
    QString _selectedAiModel;
    QString _defaultModelId;
    QList<Json> _availableModels;
    Json _reasoningEfforts = Json::object();
};

} // namespace qh
