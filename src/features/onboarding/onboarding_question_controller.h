#pragma once
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace qh {

class FirstTimeFlowController;

// One step of the onboarding questions (steps 3 to 5): its questions, the person's picks and
// typed answers, whether it is complete, and where Continue leads. Built by the view for its
// step; the answers live in the flow controller.
class OnboardingQuestionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString ctaLabel READ ctaLabel NOTIFY changed)
    Q_PROPERTY(QVariantList questions READ questions NOTIFY changed)
    Q_PROPERTY(bool complete READ isComplete NOTIFY answersChanged)
    // The options picked so far, by question. Apart from `questions`, so that a pick redraws
    // the chips' state and not the chips: the one under the keyboard keeps it.
    Q_PROPERTY(QVariantMap picked READ picked NOTIFY answersChanged)

public:
    struct Question {
        QString text;
        QString description;
        QStringList options;  // empty: free text
        bool multiSelect = false;
        bool ownAnswers = false;
    };
    static const QList<Question> &onboardingQuestions();

    explicit OnboardingQuestionController(QObject *parent = nullptr);
    ~OnboardingQuestionController() override;

    int step() const { return _step; }
    // 3 ("focus"), 4 ("life") or 5 ("direction"); fills the step's answers from the controller.
    void setStep(int step);
    QString title() const;
    QString subtitle() const;
    QString ctaLabel() const { return _step == 5 ? QStringLiteral("Meet my avatar") : QStringLiteral("Continue"); }
    // One map per question: text, description, options, selected, multiSelect, ownAnswers,
    // freeText, value (typed text), hint.
    QVariantList questions() const;
    QVariantMap picked() const;

    Q_INVOKABLE void toggleOption(const QString &question, const QString &option);
    Q_INVOKABLE void setText(const QString &question, const QString &text);
    // The answer as stored: single choice as is; several joined with ", " (options in the order
    // picked, then the typed entries); free text trimmed.
    Q_INVOKABLE QString answerFor(const QString &question) const;
    bool isComplete() const;
    // Stores the answers and opens the next step, or on step 5 starts the avatar and opens its
    // confirmation. A second press within 700 ms is ignored.
    Q_INVOKABLE void proceed();

    static QString hintFor(const QString &question);

signals:
    // The step or its picks changed (the view rebuilds its questions).
    void changed();
    // Any answer changed, typing included (the view keeps its fields and their focus).
    void answersChanged();

private:
    const Question *find(const QString &text) const;
    void save();

    std::shared_ptr<FirstTimeFlowController> _flow;
    int _step = 0;
    QStringList _texts;
    QHash<QString, QStringList> _picked;
    QHash<QString, QString> _typed;
    std::int64_t _lastTapMicros = -1;
};

} // namespace qh
