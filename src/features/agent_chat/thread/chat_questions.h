#pragma once
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The question rules for views: the chips under an answer and the text each one shows.
class ChatQuestions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChatQuestions(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QStringList followUpChips(const QStringList &questions);
    Q_INVOKABLE static QString shownText(const QString &question);
    Q_INVOKABLE static QString stripQuestions(const QString &answer);
};

} // namespace qh
