#pragma once
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A picture the agent made, with its takes: which take shows, the bar and tray words, the
// aspect picker and the regeneration. The view draws from it.
class AgentImageCardState {
public:
    static const QStringList &supportedAspects();

    struct Input {
        QString url;                 // the attachment's address
        QString title;
        QString executionId;
        std::optional<Json> context;
        bool generating = false;
        QString aspectRatio;         // asked for; used when the context has none
        bool canRegenerate = false;
        bool canEdit = false;
    };

    struct Hooks {
        std::function<QCoro::Task<Json>(QString prompt, QStringList references, QString aspect)> regenerate;
        // The nearest supported aspect of the shown picture, empty when it could not be measured.
        std::function<QCoro::Task<QString>(QString url)> measureAspect;
        // The person's words for a failed regeneration; empty for the fallback.
        std::function<QString(std::exception_ptr)> messageFor;
    };

    // New inputs: an override from a regeneration goes once the stored context catches up.
    void setInput(const Input &input);
    const Input &input() const { return _in; }

    Json ctx() const;
    QStringList takes() const;
    int takeIndex() const;
    int takeCount() const;
    int shownIndex() const { return _pickedIndex.value_or(takeIndex()); }
    QString shownUrl() const;
    QString prompt() const;
    QString effectivePrompt() const;
    QString aspect() const;
    bool isEdit() const;
    QStringList references() const;
    double aspectValue() const;
    double waitingAspect() const { return aspect().isEmpty() ? 1.0 : aspectValue(); }
    bool canPageBack() const { return shownIndex() >= 1; }
    bool canPageForward() const { return shownIndex() < takeCount() - 1; }
    bool showsPaging() const { return takeCount() > 1 && takes().size() > 1; }

    QString barText() const;
    QString referencesLabel() const;
    QString referencesNote() const;
    // The picker's shown value ("Same as this image" for an unsupported one) and its menu.
    QString pickerValue() const;
    QStringList pickerMenu() const;
    // The title a download saves under.
    QString downloadTitle() const;

    void pick(int index);
    void setPromptText(const QString &text) { _promptText = text; }
    void chooseAspect(const QString &aspect) { _chosenAspect = aspect; }
    void chooseReferences(const QStringList &refs) { _chosenReferences = refs; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }

    QCoro::Task<> runRegenerate(Hooks hooks, std::function<bool()> alive);

private:
    Input _in;
    std::optional<Json> _override;
    std::optional<int> _pickedIndex;
    std::optional<QString> _chosenAspect;
    std::optional<QStringList> _chosenReferences;
    std::optional<QString> _promptText;
    bool _busy = false;
    std::optional<QString> _error;
};

} // namespace qh
