#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace qh {

class DetailChatBotController;

// The analysis chat page: the turns of the registered detail chat controller, its input, and
// the way on into the agent chat, which answers the question about the same entry. The question,
// and the answer once the chat's sheet closes, stay on the page.
class AnalysisChatPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList chatMaps READ chatMaps NOTIFY chatMapsChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY textChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    // Looks the controller up; built while the page is, it goes with the page.
    explicit AnalysisChatPageState(QObject *parent = nullptr);
    ~AnalysisChatPageState() override;

    QVariantList chatMaps() const;
    QString text() const;
    void setText(const QString &text);
    // Something besides spaces is typed.
    bool canSend() const;
    QString title() const;

    // Opens the agent chat about this entry with the typed question; nothing for blank text.
    Q_INVOKABLE void send();

signals:
    void chatMapsChanged();
    void textChanged();

private:
    // The sheet closed: the answer to the question asked from here joins the page's turns.
    void onSheetOpenChanged();

    std::shared_ptr<DetailChatBotController> _controller;
    QString _asked;
};

} // namespace qh
