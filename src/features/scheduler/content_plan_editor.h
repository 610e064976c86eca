#pragma once
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcorotask.h>
#include "services/posts/content_plan.h"
#include "features/scheduler/scheduled_posts_controller.h"
#include "services/posts/scheduled_posts_service.h"

namespace qh {

// The content plan sheet's editable copy of one plan: brief, type, platforms, day, tags and
// auto-approve, what changed, and the one update that saves them. The plan itself is never
// changed; the sheet closes when the update is accepted. Without an update callback (the
// planner rail) the sheet only reads.
class ContentPlanEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QString planId READ planId NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(bool planAutoApprove READ planAutoApprove NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changed)
    Q_PROPERTY(QString brief READ brief WRITE setBrief NOTIFY changed)
    Q_PROPERTY(QString contentType READ contentType NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(QString typeIcon READ typeIcon NOTIFY changed)
    Q_PROPERTY(QVariantList typeChips READ typeChips NOTIFY changed)
    Q_PROPERTY(QVariantList platformChips READ platformChips NOTIFY changed)
    Q_PROPERTY(QString scheduledDateText READ scheduledDateText NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(bool autoApprove READ autoApprove WRITE setAutoApprove NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    using OnUpdate = std::function<QCoro::Task<bool>(ScheduledPostsService::PlanChanges)>;

    explicit ContentPlanEditor(QObject *parent = nullptr);

    // Starts from the plan; no callback makes the sheet read-only.
    void setPlan(ContentPlanPtr plan, OnUpdate onUpdate);
    // From the calendar: the month's plan, saved through the page's controller when editable.
    Q_INVOKABLE void openFrom(ScheduledPostsController *controller, const QString &planId);
    // The sheet is gone: a save that ends later changes nothing.
    // From the Activity page's Schedule panel: the plan as the planner holds it, read only.
    Q_INVOKABLE void openReadOnly(const QString &planJson);
    Q_INVOKABLE void dismissed() { _shown = false; }

    bool dark() const { return _dark; }
    void setDark(bool dark);
    QString planId() const { return _plan ? _plan->planId : QString(); }
    QString statusLabel() const;
    QString statusColor() const;
    QString statusIcon() const;
    bool planAutoApprove() const { return _plan && _plan->autoApprove; }
    bool canEdit() const { return _plan && _plan->isEditable() && bool(_onUpdate); }
    bool editing() const { return _editing; }
    bool saving() const { return _saving; }
    bool hasChanges() const;
    QString brief() const { return _brief; }
    void setBrief(const QString &text);
    QString contentType() const { return _contentType; }
    QString typeLabel() const;
    QString typeIcon() const;
    QVariantList typeChips() const;
    QVariantList platformChips() const;
    QStringList platforms() const { return _platforms; }
    QString scheduledDate() const { return _scheduledDate; }
    QString scheduledDateText() const;
    QStringList tags() const { return _tags; }
    bool autoApprove() const { return _autoApprove; }
    void setAutoApprove(bool on);
    bool showError() const;
    QString errorText() const;

    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void setContentType(const QString &type);
    Q_INVOKABLE void togglePlatform(const QString &key);
    // True when the tag was added (the field is then cleared).
    Q_INVOKABLE bool addTag(const QString &text);
    Q_INVOKABLE void removeTag(const QString &tag);
    // Where the day picker starts, and its bounds (today to a year on).
    Q_INVOKABLE QDate pickerStart() const;
    Q_INVOKABLE QDate pickerFirstDay() const;
    Q_INVOKABLE QDate pickerLastDay() const;
    Q_INVOKABLE void pickDate(const QDate &day);
    Q_INVOKABLE void save();

    // Only the fields that differ from the plan.
    ScheduledPostsService::PlanChanges changes() const;
    QCoro::Task<> _save();
    // Same length and the same texts once both are sorted.
    static bool _listEquals(const QStringList &a, const QStringList &b);
    static const QStringList &platformKeys();
    static const QStringList &contentTypes();

signals:
    void changed();
    void closeRequested();

private:
    void reset();

    ContentPlanPtr _plan;
    OnUpdate _onUpdate;
    QString _brief;
    QString _contentType;
    QStringList _platforms;
    QString _scheduledDate;
    QStringList _tags;
    bool _autoApprove = false;
    bool _editing = false;
    bool _saving = false;
    bool _shown = true;
    bool _dark = false;
};

} // namespace qh
