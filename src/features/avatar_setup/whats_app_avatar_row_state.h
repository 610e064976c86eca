#pragma once
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include "services/whatsapp/avatar_whats_app.h"

namespace qh {

// The one-line WhatsApp entry of an avatar: its state, kept current every 20 s, and the one
// action that fits it.
class WhatsAppAvatarRowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString words READ words NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    // For the connect sheet: the free accounts ({id, line}), the account's number, relink.
    Q_PROPERTY(QVariantList freeAccounts READ freeAccounts NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(bool relink READ relink NOTIFY changed)
public:
    explicit WhatsAppAvatarRowState(QObject *parent = nullptr);

    QString avatarId() const { return _avatarId; }
    void setAvatarId(const QString &id);
    QString avatarName() const { return _avatarName; }
    void setAvatarName(const QString &name);
    // The trimmed name, or "This avatar".
    QString name() const;
    QString stateName() const;
    QString words() const { return _view.words(); }
    bool busy() const { return _busy; }
    QString actionLabel() const;
    bool canManage() const;
    QVariantList freeAccounts() const;
    QString phone() const;
    bool relink() const { return _view.state == WhatsAppRowState::loggedOut; }
    const AvatarWhatsAppView &view() const { return _view; }

    Q_INVOKABLE void refresh();
    // The button: try again, open the connect sheet, or reconnect this computer.
    Q_INVOKABLE void act();
    // After the connect sheet closed: `connected` is its result.
    Q_INVOKABLE void connectClosed(bool connected);
    QCoro::Task<> _refresh();
    QCoro::Task<> _reconnect();

    static QString accountLine(const WhatsAppAccount &account);

signals:
    void changed();
    void openConnect();
    void message(const QString &text);

private:
    QString _avatarId;
    QString _avatarName;
    AvatarWhatsAppView _view;
    bool _busy = false;
    QTimer _timer;
};

// Connects an avatar's WhatsApp: an account already on this computer, or a pairing code.
class WhatsAppConnectSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId MEMBER _avatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName MEMBER _avatarName NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString busy READ busy NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
public:
    explicit WhatsAppConnectSheetState(QObject *parent = nullptr);

    QString code() const { return _code; }
    QString error() const { return _error; }
    QString busy() const { return _busy; }
    int secondsLeft() const { return _secondsLeft; }
    QString countdown() const { return countdownOf(_secondsLeft); }
    bool done() const { return _done; }

    Q_INVOKABLE void getCode(const QString &number);
    Q_INVOKABLE void use(const QString &accountId);
    // The code without its dashes, for the clipboard.
    QString plainCode() const { return QString(_code).remove(QLatin1Char('-')); }
    Q_INVOKABLE void copyCode() const;
    // Forgets the code, its timers and any answer still coming (the sheet was closed).
    Q_INVOKABLE void reset();
    QCoro::Task<> _getCode(QString number);
    QCoro::Task<> _use(QString accountId);

    static QString countdownOf(int secondsLeft);
    // None when the number's digits are between 8 and 15, else the refusal.
    static std::optional<QString> numberRefusal(const QString &number);

signals:
    void changed();

private:
    void _pollOnce();
    QString _avatarId;
    QString _avatarName;
    QString _code;
    QString _error;
    QString _busy;
    int _secondsLeft = 0;
    bool _done = false;
    int _generation = 0;
    QTimer _tick;
    QTimer _poll;
};

// The avatar's linked account: remove it from the avatar, unlink it, reading and learning.
class WhatsAppManageSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed)
    Q_PROPERTY(bool personal READ personal NOTIFY changed)
    Q_PROPERTY(bool awareness READ awareness NOTIFY changed)
    Q_PROPERTY(QString busy READ busy NOTIFY changed)
public:
    explicit WhatsAppManageSheetState(QObject *parent = nullptr);

    // A snapshot of the row's view when the sheet opens.
    Q_INVOKABLE void take(WhatsAppAvatarRowState *row);
    void takeView(const QString &avatarId, const QString &avatarName, const AvatarWhatsAppView &view);

    QString avatarId() const { return _avatarId; }
    QString avatarName() const { return _avatarName; }
    QString accountLine() const;
    QString stateLine() const;
    bool personal() const { return _view.account && _view.account->isPersonal(); }
    bool awareness() const { return _awareness; }
    QString busy() const { return _busy; }

    // Unlink runs after the person confirmed it in the dialog.
    Q_INVOKABLE void unlink();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void learn();
    Q_INVOKABLE void setAwareness(bool on);
    QCoro::Task<> _unlink();
    QCoro::Task<> _remove();
    QCoro::Task<> _learn();
    QCoro::Task<> _setAwareness(bool on);

signals:
    void changed();
    void closeSheet();
    void message(const QString &text);

private:
    QString _avatarId;
    QString _avatarName;
    AvatarWhatsAppView _view;
    bool _awareness = false;
    QString _busy;
};

} // namespace qh
