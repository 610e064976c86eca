#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include "platform/time/clock.h"

namespace qh {

// The copy button of a code panel: "Copied" for 2 s after a tap. Each tap starts its own
// timer and none is cancelled by a later tap, so the label returns 2 s after the earliest
// pending tap; timers die with the button.
class CodeCopyState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(QString label READ label NOTIFY copiedChanged)
public:
    explicit CodeCopyState(QObject *parent = nullptr);
    ~CodeCopyState() override;

    bool copied() const { return _copied; }
    QString label() const { return _copied ? QStringLiteral("Copied") : QStringLiteral("Copy"); }

    // Writes text to the clipboard as plain text and shows "Copied".
    Q_INVOKABLE void copy(const QString &text);

signals:
    void copiedChanged();

private:
    void setCopied(bool copied);

    bool _copied = false;
    QList<platform::TimerHandle> _timers;
};

} // namespace qh
