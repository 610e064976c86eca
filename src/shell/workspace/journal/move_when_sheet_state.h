#pragma once
#include <QDate>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include "shared/journal/move_when.h"

namespace qh {

// The "By when?" dialog's state: the presets fixed when it opens, the selected preset or a
// hand-picked date and time, and the summary line worked out at each change.
class MoveWhenSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString moveText READ moveText NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString chip READ chip NOTIFY changed)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool gone READ gone NOTIFY changed)
    Q_PROPERTY(QDate pickerDate READ pickerDate NOTIFY changed)
    Q_PROPERTY(QDate firstDate READ firstDate NOTIFY changed)
    Q_PROPERTY(QDate lastDate READ lastDate NOTIFY changed)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(QVariantMap body READ body NOTIFY changed)
public:
    explicit MoveWhenSheetState(QObject *parent = nullptr);

    // Starts over for a move: presets of this moment, the hint's preset selected.
    Q_INVOKABLE void open(const QString &moveText, const QString &hint);
    Q_INVOKABLE void selectChip(const QString &label);
    Q_INVOKABLE void chooseDate(const QDate &date);
    Q_INVOKABLE void chooseTime(int hour, int minute);

    QString moveText() const { return _moveText; }
    QVariantList chips() const;
    QString chip() const { return _chip; }
    QString dateLabel() const;
    QString timeLabel() const;
    QString summary() const;
    bool gone() const;
    QDate pickerDate() const;
    QDate firstDate() const { return now().date(); }
    QDate lastDate() const { return now().date().addYears(1); }
    int hour() const { return _pick.dueAt.time().hour(); }
    int minute() const { return _pick.dueAt.time().minute(); }
    QVariantMap body() const { return _pick.toBody(); }
    const MoveWhenPick &pick() const { return _pick; }

signals:
    void changed();

private:
    QDateTime now() const;

    QString _moveText;
    QList<MoveWhenChoice> _choices;
    QString _chip;
    MoveWhenPick _pick;
};

} // namespace qh
