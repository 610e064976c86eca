#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/requests/request_model.h"
#include "platform/time/clock.h"

namespace qh {

// The running state of one request card: what the card adds on top of the request its
// source gives (sending, answered, undelivered, lapsed), the press and typed-reply flows,
// and the 20 s tick that keeps the age and lapse words current. The view lays it out.
class RequestCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view that owns the request")
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
    Q_PROPERTY(QStringList bodyLines READ bodyLines NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(bool hasTyped READ hasTyped NOTIFY changed)
    Q_PROPERTY(QString typedHint READ typedHint NOTIFY changed)
    Q_PROPERTY(QString typedSendLabel READ typedSendLabel NOTIFY changed)
    Q_PROPERTY(int state READ stateIndex NOTIFY changed)
    Q_PROPERTY(bool settled READ settled NOTIFY changed)
    Q_PROPERTY(QString sendingValue READ sendingValue NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QString settledLine READ settledLine NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(bool showAll READ showAll WRITE setShowAll NOTIFY changed)
    // What the view lays out (the decisions are made here).
    Q_PROPERTY(int size READ sizeIndex WRITE setSizeIndex NOTIFY changed)
    Q_PROPERTY(QString layout READ layoutName NOTIFY changed)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY changed)
    Q_PROPERTY(bool kindIsProblem READ kindIsProblem NOTIFY changed)
    Q_PROPERTY(bool headlineFromBody READ headlineFromBody NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(bool sending READ isSending NOTIFY changed)
    Q_PROPERTY(bool typedBusy READ typedBusy NOTIFY changed)
    Q_PROPERTY(int typedMaxLength READ typedMaxLength NOTIFY changed)
    Q_PROPERTY(QVariantList bodyItems READ bodyItems NOTIFY bodyChanged)
    Q_PROPERTY(bool hasBody READ hasBody NOTIFY bodyChanged)
    Q_PROPERTY(QVariantList mediaItems READ mediaItems NOTIFY bodyChanged)
    Q_PROPERTY(QString rowQuote READ rowQuote NOTIFY changed)
    Q_PROPERTY(QVariantList rowButtons READ rowButtonMaps NOTIFY changed)
    Q_PROPERTY(QString lineText READ lineText NOTIFY changed)
    Q_PROPERTY(QString lineIcon READ lineIcon NOTIFY changed)
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    Q_PROPERTY(QVariantList linkButtons READ linkButtons NOTIFY changed)
    Q_PROPERTY(QString quotedAnswer READ quotedAnswer NOTIFY changed)
    Q_PROPERTY(QString viewWord READ viewWord NOTIFY changed)
    // Moves on with every redraw; views pass it to the layout calls they bind to.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static constexpr std::chrono::seconds TickInterval{20};
    static inline const QString TypedValue = QStringLiteral("__typed");

    using AnswerHandler = std::function<QCoro::Task<bool>(RequestButton button, std::optional<QString> words)>;
    using TypedHandler = std::function<QCoro::Task<bool>(QString text)>;

    explicit RequestCardController(QObject *parent = nullptr);
    ~RequestCardController() override;

    // A new request from the maker. A new id starts clean; the same id keeps a pending answer.
    void setRequest(const RequestModel &request);
    const RequestModel &request() const { return _request; }
    void setSize(RequestSize size);
    RequestSize size() const { return _size; }
    int sizeIndex() const { return int(_size); }
    void setSizeIndex(int size);
    void setOnAnswer(AnswerHandler handler) { _onAnswer = std::move(handler); }
    void setOnTyped(TypedHandler handler) { _onTyped = std::move(handler); }
    void setOnOpen(std::function<void()> handler) { _onOpen = std::move(handler); }
    void setOnLink(std::function<void(QString)> handler) { _onLink = std::move(handler); }
    // Told the new text each time an editable words box changes.
    void setOnWords(std::function<void(QString)> handler) { _onWords = std::move(handler); }
    // A fixed clock reading for the card; the platform clock when absent.
    void setNow(std::optional<QDateTime> now) { _fixedNow = std::move(now); }

    // The request to draw.
    RequestModel effective() const;
    bool settled() const { return effective().settled(); }
    int stateIndex() const { return static_cast<int>(effective().state); }
    QString sendingValue() const { return _sending; }
    // The error line of an undelivered answer; empty otherwise.
    QString errorLine() const;
    QString metaLine() const;
    QString settledLine() const;
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    bool showAll() const { return _showAll; }
    void setShowAll(bool showAll);
    bool ticking() const { return _tick.isActive(); }

    // What the view shows of the effective request.
    QString headline() const { return Requests::headline(effective()); }
    // What the screen reader says when the ask arrives.
    QString arrivalWords() const;
    QString reason() const { return effective().reason; }
    QString kindLabel() const;
    QString notice() const { return effective().notice; }
    QString footnote() const;
    QStringList bodyLines() const;
    // One map per button: value, label, role (name), disabled, busy.
    QVariantList buttons() const;
    bool hasTyped() const { return effective().typed.has_value(); }
    QString typedHint() const { return hasTyped() ? effective().typed->hint : QString(); }
    QString typedSendLabel() const { return hasTyped() ? effective().typed->sendLabel : QString(); }

    // ---- the layouts ----
    // "line" for a settled request or the line size, else "row" or "full".
    QString layoutName() const;
    QString kindName() const { return nameOf(_request.kind); }
    // The Material icon of the request's kind.
    QString kindIcon() const;
    bool kindIsProblem() const { return _request.kind == RequestKind::problem; }
    bool headlineFromBody() const { return Requests::headlineFromBody(effective()); }
    // Waiting or undelivered: the answer controls are live.
    bool isOpen() const;
    bool isSending() const { return effective().state == RequestState::sending; }
    bool typedBusy() const { return isSending() && effective().sending == TypedValue; }
    // -1 when the typed reply has no limit.
    int typedMaxLength() const;
    // One map per body item: kind ("text", "place", "note", "cost", "command", "media",
    // "words") with its fields, and "position", the item's index in the request's things.
    QVariantList bodyItems() const;
    bool hasBody() const { return !Requests::bodyThings(_request).isEmpty(); }
    // Every picture and clip of every media item, for the row's strip.
    QVariantList mediaItems() const;
    // The row's quote, empty when it only repeats the headline.
    QString rowQuote() const;
    QVariantList rowButtonMaps() const;
    QString lineText() const;
    QString lineIcon() const;
    // Any item that is not media: the settled line can open its details.
    bool hasDetails() const;
    QVariantList linkButtons() const;
    QString quotedAnswer() const { return effective().quotedAnswer; }
    QString viewWord() const;
    int revision() const { return _revision; }
    // cardMax, bodyMax, tight; mediaMax (an opened tile) and detailsMax (a line's details).
    // A height of 0 or less stands for the window's height.
    Q_INVOKABLE QVariantMap fit(double maxHeight) const;
    // The answer area of a full card for the width: shape ("wideRow", "halves", "column"),
    // main and quiet (button maps in drawing order), hasSend, sendOutlined, buttonHeight.
    Q_INVOKABLE QVariantMap fullFooter(double width, bool narrowWindow) const;
    // The answer area of a row with its meta text (see RequestFooterLayout::row).
    Q_INVOKABLE QVariantMap rowFooter(double width, bool hasFace, const QString &meta, double textScale) const;
    // The send button is live: not sending and the box holds more than white space.
    Q_INVOKABLE bool canSendTyped(const QString &text) const;

    // The view's actions; the answers run on their own and report through changed().
    // Presses the button with this value (a row's synthetic "open" included).
    Q_INVOKABLE void pressValue(const QString &value);
    Q_INVOKABLE void sendTypedReply(const QString &text);
    // The row's title, the waiting line's "View".
    Q_INVOKABLE void openRequest();
    Q_INVOKABLE void toggleExpanded() { setExpanded(!_expanded); }
    Q_INVOKABLE void toggleShowAll() { setShowAll(!_showAll); }

    // The current text of the editable words box at an item's position: the person's edits
    // once made, else the item's words.
    Q_INVOKABLE QString wordsAt(int position) const;
    // A change in an editable words box: kept across redraws and told to the maker.
    Q_INVOKABLE void editWords(int position, const QString &text);
    void setWords(int position, const QString &text);
    // The words an answer carries: the first editable words box's text, or none.
    std::optional<QString> editedWords() const;

    QCoro::Task<> press(RequestButton button);
    QCoro::Task<> sendTyped(QString text);

    // The text a taken typed reply settles with.
    static QString typedAnswerLabel(const QString &text);

signals:
    void changed();
    // The body items changed (a new request, the command preview's toggle). Kept apart from
    // changed() so that the tick does not rebuild the words boxes under the person's cursor.
    void bodyChanged();
    // Move the keyboard focus into the typed-reply box.
    void focusTypedReply();

private:
    QDateTime now() const;
    void startTick();
    QVariantMap buttonMap(const RequestButton &b, const RequestModel &r) const;

    RequestModel _request;
    bool _hasRequest = false;
    RequestSize _size = RequestSize::full;
    AnswerHandler _onAnswer;
    TypedHandler _onTyped;
    std::function<void()> _onOpen;
    std::function<void(QString)> _onLink;
    std::function<void(QString)> _onWords;
    std::optional<QDateTime> _fixedNow;

    QString _sending;
    bool _undelivered = false;
    std::optional<QString> _localAnswer;
    std::optional<QDateTime> _localAnsweredAt;
    bool _showAll = false;
    bool _expanded = false;
    QHash<int, QString> _words;
    // Moves on with every new request id: an answer of the previous request is dropped.
    quint64 _generation = 0;
    int _revision = 0;
    platform::TimerHandle _tick;
};

} // namespace qh
