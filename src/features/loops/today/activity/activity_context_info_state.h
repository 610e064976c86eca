#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <qcorotask.h>

namespace qh {

class LoopsController;
class Loop;

// What a card is about and whose it is: its context lines, the plan it comes from with the
// button that opens it, and the From / Assigned to / For avatar tags.
class ActivityContextInfoState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY changed)
    // A card that is on no board (the one behind a decision), as JSON text {"id", "doc"}.
    Q_PROPERTY(QString cardJson READ cardJson WRITE setCardJson NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    Q_PROPERTY(QString planLine READ planLine NOTIFY changed)
    Q_PROPERTY(bool canOpenPlan READ canOpenPlan NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
public:
    explicit ActivityContextInfoState(QObject *parent = nullptr);

    static inline const QString BrowserFailed = QStringLiteral("Could not open the browser.");

    // Test seams: the controller to read and the plan opener (board, sheet).
    void setController(LoopsController *c);
    std::function<QCoro::Task<bool>(QString, QString)> openPlanWith;

    QString cardId() const { return _cardId; }
    void setCardId(const QString &id);
    QString cardJson() const { return _cardJson; }
    void setCardJson(const QString &text);
    QStringList lines() const;
    QString planLine() const;
    bool canOpenPlan() const;
    QStringList tags() const;

    Q_INVOKABLE void openPlan();

signals:
    void changed();
    // A 4-second snackbar's words.
    void snackbar(const QString &text);

private:
    QString planKey(const char *key) const;
    std::shared_ptr<const Loop> card() const;

    QPointer<LoopsController> _c;
    QString _cardId;
    QString _cardJson;
    std::shared_ptr<const Loop> _given;
};

} // namespace qh
