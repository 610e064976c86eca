#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

class HomeController;
class JournalViewState;
class JournalEntryListState;

// The first-run tour of the phone-layout journal, for a person with no entry anywhere yet: the
// composer, then the send button with a sample entry, then the new entry's card, each a tour of
// one step. The screen's tour host draws the step; taps on the highlighted control come here
// instead of going to the control.
class JournalTourState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QObject *entries READ entries WRITE setEntries NOTIFY changed)
    // The tour host is built and on screen.
    Q_PROPERTY(bool hostReady READ hostReady WRITE setHostReady NOTIFY changed)
    // "" (no tour), "composer", "send" or "card".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // The send-button step is drawn as a circle, the others as rounded rectangles.
    Q_PROPERTY(bool circle READ circle NOTIFY changed)
public:
    explicit JournalTourState(QObject *parent = nullptr);
    ~JournalTourState() override;

    static inline const QString SampleEntry = QStringLiteral("Just arrived in Quarnhold and this is my first journal entry.");
    static inline const QString ComposerTip = QStringLiteral("Enter your thoughts here to get insights.");
    static inline const QString SendTip = QStringLiteral("Tap the send button to analyze your sample story entry.");
    static inline const QString CardTip = QStringLiteral("Tap on the entry to see energy analysis.");
    static inline const QString ServerIssue = QStringLiteral("Server issue encountered. Please try again later.");
    static constexpr auto FirstAttemptDelay = std::chrono::milliseconds(600);
    static constexpr auto LaterAttemptDelay = std::chrono::milliseconds(500);
    static constexpr int Attempts = 3;
    static constexpr auto SendStepDelay = std::chrono::milliseconds(300);
    static constexpr auto CardStepDelay = std::chrono::milliseconds(500);

    QObject *view() const;
    void setView(QObject *view);
    QObject *entries() const;
    void setEntries(QObject *entries);
    bool hostReady() const { return _hostReady; }
    void setHostReady(bool ready);
    QString step() const { return _step; }
    QString description() const;
    bool circle() const { return _step == QLatin1String("send"); }
    bool tourCheckDone() const { return _tourCheckDone; }
    bool avatarGatePassed() const { return _avatarGatePassed; }

    // After the screen's first frame: the avatar gate, then the first-run check.
    Q_INVOKABLE void afterFirstFrame();
    QCoro::Task<> _startupChain();
    // True when a tour started.
    QCoro::Task<bool> _checkAndShowInputShowcase();
    QCoro::Task<bool> _userHasExistingJournalEntriesFast();
    // Taps on the highlighted control of each step.
    Q_INVOKABLE void composerTapped();
    Q_INVOKABLE void sendTapped();
    QCoro::Task<> _sendSample();
    Q_INVOKABLE void cardTapped();
    Q_INVOKABLE void _dismissTour();
    // Starts a one-step tour ("composer", "send" or "card") on the host, replacing the running
    // one, and records that it showed.
    void startTour(const QString &step);

    // The journal screen's way to end its tour from elsewhere (the entry page); at most one.
    static std::function<void()> &dismissSlot();

signals:
    void changed();
    void toast(const QString &message);

private:
    HomeController *home() const;
    bool covered() const;

    QPointer<JournalViewState> _view;
    QPointer<JournalEntryListState> _entries;
    bool _hostReady = false;
    bool _avatarGatePassed = false;
    bool _tourCheckDone = false;
    QString _step;
    // The page the screen lives on when it started; none when it has no route.
    std::optional<int> _pageId;
    // Tells this screen's published dismiss action apart from another screen's.
    std::shared_ptr<int> _slotToken;
};

} // namespace qh
