#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QQmlParserStatus>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/post_draft_rules.h"
#include "features/agent_chat/turn/steps/user_document.h"
#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh {

struct ActionRequiredItem;

// The live card of a post draft in the chat: follows the draft document, keeps the person's
// unsaved edit, saves it, and sends the draft for approval.
class PostDraftCard : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(PostDraftCardState)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString draftId READ draftId WRITE setDraftId NOTIFY changed)
    Q_PROPERTY(QStringList platforms READ platforms WRITE setPlatforms NOTIFY changed)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(bool notConnected READ notConnected NOTIFY changed)
    Q_PROPERTY(bool posted READ posted NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(bool outcomeIsError READ outcomeIsError NOTIFY changed)
    Q_PROPERTY(QVariantList postLinks READ postLinks NOTIFY changed)
    Q_PROPERTY(bool showTryAgain READ showTryAgain NOTIFY changed)
    Q_PROPERTY(bool counterVisible READ counterVisible NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY textChanged)
    Q_PROPERTY(bool counterOver READ counterOver NOTIFY textChanged)
    Q_PROPERTY(bool offersApproveInActivity READ offersApproveInActivity NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString stubLine READ stubLine NOTIFY changed)
public:
    struct Hooks {
        std::function<QCoro::Task<bool>(QString text, QString draftId, QStringList platforms, QString title)> save;
        // None on success, else the message to show.
        std::function<QCoro::Task<std::optional<QString>>(QString draftId)> requestApproval;
        // The pending review of the draft, when one waits.
        std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString draftId)> pendingReview;
        std::function<QCoro::Task<>(ActionRequiredItem item)> openSheet;
        std::function<void(QString text)> toast;
        // Opens the activity board, no item focused.
        std::function<void()> openActivityBoard;
    };
    // The activity board's opener, registered by the app at start-up (the notification
    // routing owns the way to the shell's destination).
    struct ActivityBoard {
        std::function<void()> open;
    };

    explicit PostDraftCard(QObject *parent = nullptr);
    ~PostDraftCard() override;
    void setHooks(Hooks hooks);

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Starts following the draft document (the view does it once it is built).
    void start();

    QString draftId() const { return _draftId; }
    void setDraftId(const QString &id);
    QStringList platforms() const { return _platforms; }
    void setPlatforms(const QStringList &platforms);
    QString caption() const { return _caption; }
    void setCaption(const QString &caption);
    QString text() const { return _text; }
    void setText(const QString &text);

    QString headerTitle() const;
    QString statusWord() const;
    QString tone() const;
    bool notConnected() const { return !_missing.isEmpty(); }
    bool posted() const;
    // Posted, or taken off the calendar: as there, nothing is left to edit or send.
    bool closed() const { return posted() || _state == QLatin1String("cancelled"); }
    QString outcome() const { return _outcome; }
    bool outcomeIsError() const { return _state == QLatin1String("failed") || _state == QLatin1String("partial"); }
    QVariantList postLinks() const;
    bool showTryAgain() const { return _state == QLatin1String("partial"); }
    bool counterVisible() const;
    QString counterText() const;
    bool counterOver() const;
    bool offersApproveInActivity() const { return _state == QLatin1String("approval") && !dirty(); }
    bool dirty() const { return _text.trimmed() != _saved.trimmed(); }
    bool saving() const { return _saving; }
    QString state() const { return _state; }

    Q_INVOKABLE void save();
    Q_INVOKABLE void sendForApproval();
    Q_INVOKABLE void approveInActivity();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void openLink(const QString &url);

    QCoro::Task<> saveNow();
    QCoro::Task<> sendForApprovalNow();

    // What the draft document says, as the card reads it.
    void applyDocument(const Json &doc);

    // ---- rules
    static QString textOf(const Json &doc) { return PostDraftRules::textOf(doc); }
    static QString recordState(const QString &status) { return PostDraftRules::recordState(status); }
    static QString platformLabel(const QStringList &platforms) { return PostDraftRules::platformLabel(platforms); }
    static QString outcomeLine(const Json &doc);
    static QString normalise(const QString &text);
    struct Status {
        QString state;
        bool saving = false;
        bool dirty = false;
        bool savedOnce = false;
    };
    static QString statusWordFor(const Status &s);
    // "edited", "done", "waiting", "error" or "muted".
    static QString toneFor(const Status &s);
    static QString stubLineFor(const QStringList &platforms);
    QString stubLine() const { return stubLineFor(_platforms); }

signals:
    void changed();
    void textChanged();

private:
    void _toast(const QString &text);

    Hooks _hooks;
    QString _draftId;
    QString _caption;
    QString _text;
    QString _saved;
    QString _draftTitle;
    QStringList _platforms;
    QStringList _missing;
    QString _state;
    QString _outcome;
    QList<std::pair<QString, QString>> _postUrls;
    bool _saving = false;
    bool _savedOnce = false;
    bool _captionSet = false;
    FollowedUserDocument _document{this, QStringLiteral("social_post_drafts"), [this](const Json &doc) { applyDocument(doc); }};
};

} // namespace qh
