#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// Copying chat text as plain text.
class ChatClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChatClipboard(QObject *parent = nullptr) : QObject(parent) {}
    // False, with nothing copied, for an empty text or when there is no clipboard.
    Q_INVOKABLE static bool copy(const QString &text);
};

} // namespace qh
