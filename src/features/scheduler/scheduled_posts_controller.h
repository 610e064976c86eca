#pragma once
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/time/clock.h"
#include "services/posts/scheduled_posts_service.h"

namespace qh {

// The scheduled posts page's state: the month's posts and plans, the selected day's lists under
// the status filter, the calendar's cells, and the four actions of the cards. Loads today's
// month when it is made.
class ScheduledPostsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(int loadCount READ loadCount NOTIFY monthChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY monthChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY monthChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY monthChanged)
    Q_PROPERTY(QVariantList calendarCells READ calendarCells NOTIFY monthChanged)
    // The weekday heads over the grid, from the locale's first day of the week (as every date
    // picker of the app starts its weeks).
    Q_PROPERTY(QVariantList weekdayHeads READ weekdayHeads CONSTANT)
    Q_PROPERTY(QVariantList filters READ filters NOTIFY dayChanged)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY dayChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY dayChanged)
    Q_PROPERTY(QVariantList dayPostCards READ dayPostCards NOTIFY dayChanged)
    Q_PROPERTY(QVariantList dayPlanCards READ dayPlanCards NOTIFY dayChanged)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY dayChanged)
public:
    using Opener = std::function<bool(const QUrl &)>;

    explicit ScheduledPostsController(QObject *parent = nullptr);

    static constexpr int FirstYear = 2024;
    static constexpr int LastYear = 2030;

    // The screen's state.
    const ScheduledPostsService::PostsByDay &postsByDay() const { return _postsByDay; }
    const ScheduledPostsService::PlansByDay &plansByDay() const { return _plansByDay; }
    const QList<ScheduledPostPtr> &dayPosts() const { return _dayPosts; }
    const QList<ContentPlanPtr> &dayPlans() const { return _dayPlans; }
    bool isLoading() const { return _isLoading; }
    int loadCount() const { return _loadCount; }
    QDate selectedDay() const { return _selectedDay; }
    QDate focusedDay() const { return _focusedDay; }
    std::optional<QString> filterStatus() const { return _filterStatus; }

    bool dark() const { return _dark; }
    void setDark(bool dark);
    QString monthTitle() const;
    bool canGoBack() const;
    bool canGoForward() const;
    QVariantList calendarCells() const;
    QVariantList weekdayHeads() const;
    QVariantList filters() const;
    QString dayLabel() const;
    QString emptyText() const;
    QVariantList dayPostCards() const;
    QVariantList dayPlanCards() const;
    bool showSpinner() const { return _isLoading && _dayPosts.isEmpty() && _dayPlans.isEmpty(); }

    // Loads the month of focusedDay again; ends with the load.
    QCoro::Task<> refresh();
    QCoro::Task<> _loadCalendarMonth(QDate day);
    void _updateSelectedDay(QDate day);
    static bool _matchesPostFilter(const ScheduledPost &post, const QString &key);
    // The dots of one day: up to three colours keyed by status, then the plan dot.
    QStringList _dayDots(QDate day) const;

    void onDaySelected(QDate selected, QDate focused);
    void onPageChanged(QDate focused);
    Q_INVOKABLE void setFilterStatus(const QString &key);

    // The card actions. An action on a post already under way is ignored until it ends.
    QCoro::Task<> publishNow(ScheduledPostPtr post);
    QCoro::Task<> cancelPost(ScheduledPostPtr post);
    QCoro::Task<> reschedulePost(ScheduledPostPtr post, QDateTime newMoment);
    QCoro::Task<bool> updatePlan(ContentPlanPtr plan, ScheduledPostsService::PlanChanges changes);
    bool isInFlight(const QString &draftId) const { return _inFlight.contains(draftId); }

    // From the view.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectDay(const QDate &day);
    Q_INVOKABLE void turnMonth(int delta);
    Q_INVOKABLE void publishNowById(const QString &draftId);
    Q_INVOKABLE void cancelById(const QString &draftId);
    Q_INVOKABLE void rescheduleById(const QString &draftId, const QDateTime &newMoment);
    // Where the reschedule pickers start: the post's time, else now + 1 hour (local).
    Q_INVOKABLE QDateTime rescheduleStart(const QString &draftId) const;
    Q_INVOKABLE QDate pickerFirstDay() const;
    Q_INVOKABLE QDate pickerLastDay() const;
    Q_INVOKABLE void openLink(const QString &url);
    // The post detail sheet of a card, with the actions its status allows.
    Q_INVOKABLE QVariantMap postDetail(const QString &draftId) const;
    // The sheet's copy button: the text to the clipboard, without a message.
    Q_INVOKABLE void copyText(const QString &text) const;
    ContentPlanPtr planById(const QString &planId) const;

    Opener opener;

signals:
    void loadingChanged();
    void monthChanged();
    void dayChanged();

private:
    ScheduledPostPtr postById(const QString &draftId) const;
    QDateTime now() const;
    void snackbar(const QString &title, const QString &text, bool failure = false);
    void reloadLater();
    // Follows the person's drafts so that a new or changed post shows without a refresh.
    void _followDrafts();

    ScheduledPostsService::PostsByDay _postsByDay;
    ScheduledPostsService::PlansByDay _plansByDay;
    QList<ScheduledPostPtr> _dayPosts;
    QList<ContentPlanPtr> _dayPlans;
    bool _isLoading = false;
    int _loadCount = 0;
    int _generation = 0;
    QDate _selectedDay;
    QDate _focusedDay;
    std::optional<QString> _filterStatus;
    QSet<QString> _inFlight;
    bool _dark = false;
    platform::Subscription _draftsSub;
    platform::TimerHandle _draftsSettle;
    bool _draftsSeen = false;
};

} // namespace qh
