#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace qh {

// The start screen of an empty chat: which starter questions show (resolved once and then
// kept while the agent and the context stay, save the built-in stand-ins, which give way to
// the agent's own as soon as they come), the placeholders while openers load, and the
// header's words and sizes. The drawer feeds it the controller's and the registry's values.
class StartScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList controllerQuestions READ controllerQuestions WRITE setControllerQuestions NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY inputsChanged)
    Q_PROPERTY(bool priming READ priming WRITE setPriming NOTIFY inputsChanged)
    Q_PROPERTY(bool fallback READ fallback WRITE setFallback NOTIFY inputsChanged)
    Q_PROPERTY(QString contextTitle READ contextTitle WRITE setContextTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY inputsChanged)
    Q_PROPERTY(QString agentName READ agentName WRITE setAgentName NOTIFY inputsChanged)
    Q_PROPERTY(QString agentTagline READ agentTagline WRITE setAgentTagline NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY inputsChanged)
    Q_PROPERTY(QStringList questions READ questions NOTIFY questionsChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY questionsChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(double titleSize READ titleSize NOTIFY inputsChanged)
    Q_PROPERTY(QString tagline READ tagline NOTIFY inputsChanged)
public:
    explicit StartScreenPresenter(QObject *parent = nullptr);


    QStringList controllerQuestions() const { return _controllerQuestions; }
    void setControllerQuestions(const QStringList &q);
    bool loading() const { return _loading; }
    void setLoading(bool on);
    bool priming() const { return _priming; }
    void setPriming(bool on);
    // The controller's list is the built-in stand-in, shown while nothing better came.
    bool fallback() const { return _fallback; }
    void setFallback(bool on);
    QString contextTitle() const { return _contextTitle; }
    void setContextTitle(const QString &title);
    QString agentId() const { return _agentId; }
    void setAgentId(const QString &id);
    QString agentName() const { return _agentName; }
    void setAgentName(const QString &name);
    QString agentTagline() const { return _agentTagline; }
    void setAgentTagline(const QString &tagline);
    // False while the drawer shows the opening view or the conversation: the list is forgotten.
    bool shown() const { return _shown; }
    void setShown(bool shown);

    // The resolved starters; empty while waiting with nothing resolved.
    QStringList questions() const { return _resolved.value_or(QStringList()); }
    // Placeholders instead of questions.
    bool waiting() const { return !_resolved && isWaiting(); }
    QString title() const;
    double titleSize() const { return _contextTitle.isEmpty() ? 32 : 28; }
    QString tagline() const;
    // The face and its gaps by window width: 56/16/10 below 580, else 80/24/16.
    Q_INVOKABLE static double faceSize(double windowWidth) { return windowWidth < 580 ? 56 : 80; }
    // A tap on a starter or a follow-up chip: the controller sends it as the next message.
    Q_INVOKABLE void choose(const QString &question) { emit questionChosen(question); }

signals:
    void inputsChanged();
    void questionsChanged();
    void questionChosen(const QString &question);

private:
    bool isWaiting() const;
    void resolve();
    void scheduleResolve();
    template <class T>
    void set(T &field, const T &value);

    QStringList _controllerQuestions;
    bool _loading = false;
    bool _priming = false;
    bool _fallback = false;
    QString _contextTitle;
    QString _agentId;
    QString _agentName;
    QString _agentTagline;
    bool _shown = true;
    bool _resolvePending = false;
    std::optional<QStringList> _resolved;
    QString _resolvedAgent;
    QString _resolvedContext;
    bool _resolvedFallback = false;
};

} // namespace qh
