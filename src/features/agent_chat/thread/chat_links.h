#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qh {

// Opens the links of answer text outside the app. Only web addresses are ever handed on,
// whatever the tapped anchor says; opening is fire-and-forget.
class ChatLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChatLinks(QObject *parent = nullptr);

    // True when the address was handed to the opener.
    Q_INVOKABLE bool open(const QString &href);

    // Where addresses go: the system's default handler unless a test puts its own in.
    void setOpenerForTesting(std::function<bool(const QUrl &)> opener) { _opener = std::move(opener); }

private:
    std::function<bool(const QUrl &)> _opener;
};

} // namespace qh
