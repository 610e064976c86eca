#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

class DetailAnalysisState;

// The entry reading's part of the first-run tour: the analysis card, the moves (when there are
// any), then the assistant button, whose tap ends the tour in the chat about the entry. Each step
// starts the next itself. The tour host draws the card and moves steps; the assistant button
// draws its own.
class DetailAnalysisTour : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *reading READ reading WRITE setReading NOTIFY changed)
    Q_PROPERTY(bool hostReady READ hostReady WRITE setHostReady NOTIFY changed)
    // "" (none), AnalysisBoxShowcaseKey, MovesShowcaseKey or AiAssistantShowcaseKey.
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool circle READ circle CONSTANT)
public:
    explicit DetailAnalysisTour(QObject *parent = nullptr);

    static inline const QString AnalysisBoxShowcaseKey = QStringLiteral("analysisBoxShowcaseKey");
    static inline const QString MovesShowcaseKey = QStringLiteral("movesShowcaseKey");
    static inline const QString AiAssistantShowcaseKey = QStringLiteral("aiAssistantShowcaseKey");
    static inline const QString AnalysisTip =
        QStringLiteral("Our AI interprets emotional & energetic signature from your thoughts and provides feedback.");
    static inline const QString MovesTip = QStringLiteral(
        "Every entry also comes back with small moves you can take. Mark one done and your companion learns what actually works for you.");
    static inline const QString AssistantTip = QStringLiteral(
        "This is your AI Companion. Tap here to ask questions, draft or manage posts, and keep growing from what you learn.");

    QObject *reading() const;
    void setReading(QObject *reading);
    bool hostReady() const { return _hostReady; }
    void setHostReady(bool ready);
    QString step() const { return _step; }
    QString description() const;
    bool circle() const { return false; }

    // After the reading's first frame; nothing outside tour mode.
    Q_INVOKABLE void afterFirstFrame();
    // Ends the step showing and starts the tour again at key; nothing without a host.
    Q_INVOKABLE void showcaseGoTo(const QString &key);
    // A tap on the highlighted part of a step.
    Q_INVOKABLE void targetTapped(const QString &step);

signals:
    void changed();

private:
    DetailAnalysisState *state() const;
    QPointer<QObject> _reading;
    bool _hostReady = false;
    QString _step;
};

} // namespace qh
