#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "core/analysis.h"
#include "features/analysis/entry_edit_actions.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "shared/journal/journal_move_actions.h"

namespace qh {

class HomeController;

// The phone-layout reading of one entry. It keeps the entry object it was opened with for its
// whole life (an edit changes that object in place; an analysis that arrives later puts a new
// object in the home controller's list, which this reading does not switch to), and is redrawn
// whenever the home controller announces a change.
class DetailAnalysisState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entryId READ entryId WRITE setEntryId NOTIFY changed)
    Q_PROPERTY(bool tour READ tour WRITE setTour NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString thoughtLabel READ thoughtLabel NOTIFY changed)
    Q_PROPERTY(bool edited READ edited NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString quotedEntry READ quotedEntry NOTIFY changed)
    Q_PROPERTY(bool entryHasToggle READ entryHasToggle NOTIFY changed)
    Q_PROPERTY(bool entryExpanded READ entryExpanded WRITE setEntryExpanded NOTIFY changed)
    Q_PROPERTY(QString picture READ picture NOTIFY changed)
    Q_PROPERTY(bool showAnalysisCard READ showAnalysisCard NOTIFY changed)
    Q_PROPERTY(QString analysisText READ analysisText NOTIFY changed)
    Q_PROPERTY(bool analysisHasToggle READ analysisHasToggle NOTIFY changed)
    Q_PROPERTY(bool analysisExpanded READ analysisExpanded WRITE setAnalysisExpanded NOTIFY changed)
    Q_PROPERTY(bool wrapsWave READ wrapsWave NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QVariantList chakras READ chakras NOTIFY changed)
    Q_PROPERTY(QVariantList history READ history NOTIFY changed)
    Q_PROPERTY(QVariantMap usualMeans READ usualMeans NOTIFY changed)
    Q_PROPERTY(QVariantMap usualCounts READ usualCounts NOTIFY changed)
    Q_PROPERTY(int selectedDimension READ selectedDimension NOTIFY changed)
    Q_PROPERTY(QVariantMap selectedChakra READ selectedChakra NOTIFY changed)
    Q_PROPERTY(bool showInnerSpace READ showInnerSpace NOTIFY changed)
    Q_PROPERTY(bool recorded READ recorded NOTIFY changed)
    Q_PROPERTY(QString audio READ audio NOTIFY changed)
    Q_PROPERTY(QVariantList moves READ moves NOTIFY changed)
    Q_PROPERTY(QString movesTitle READ movesTitle NOTIFY changed)
    Q_PROPERTY(QString madePill READ madePill NOTIFY changed)
    Q_PROPERTY(int movesPage READ movesPage WRITE setMovesPage NOTIFY changed)
    Q_PROPERTY(bool movesStepEnabled READ movesStepEnabled NOTIFY changed)
    // Edit and Delete at the foot, on the entry object this reading holds.
    Q_PROPERTY(qh::EntryEditActions *editActions READ editActions CONSTANT)
public:
    explicit DetailAnalysisState(QObject *parent = nullptr);

    static inline const QString PendingAnalysis = QStringLiteral("Please wait while we analyze your thought...");
    static constexpr int HistoryLength = 6;
    static constexpr int InlineHistoryLength = 3;

    QString entryId() const;
    void setEntryId(const QString &id);
    // The entry object itself (tests, and callers that hold it already).
    void setEntry(std::shared_ptr<Analysis> entry);
    const std::shared_ptr<Analysis> &entry() const { return _entry; }
    bool tour() const { return _tour; }
    void setTour(bool tour);
    bool found() const { return bool(_entry); }

    QString thoughtLabel() const;
    bool edited() const { return _entry && _entry->isEdited; }
    QString dateText() const;
    QString quotedEntry() const;
    bool entryHasToggle() const { return hasReadMore(quotedEntry()); }
    bool entryExpanded() const { return _entryExpanded; }
    void setEntryExpanded(bool expanded);
    QString picture() const;
    bool showAnalysisCard() const;
    QString analysisText() const;
    bool analysisHasToggle() const { return hasReadMore(analysisText()); }
    bool analysisExpanded() const { return _analysisExpanded; }
    void setAnalysisExpanded(bool expanded);
    bool wrapsWave() const;
    QString headline() const;
    QVariantList chakras() const;
    QVariantList history() const;
    QVariantMap usualMeans() const;
    QVariantMap usualCounts() const;
    int selectedDimension() const { return _selected.value_or(-1); }
    QVariantMap selectedChakra() const;
    bool showInnerSpace() const;
    bool recorded() const;
    QString audio() const;

    // The moves section: one map per card (id, text, label, icon, status, effort, listed, busy,
    // message, when), its title and the "k of n made" pill ("" without one).
    QVariantList moves() const;
    QString movesTitle() const;
    QString madePill() const;
    int movesPage() const { return _movesPage; }
    void setMovesPage(int page);
    bool movesStepEnabled() const;
    Q_INVOKABLE void setMoveStatus(const QString &moveId, const QString &status);
    // Whether the "By when?" dialog may open for the move.
    Q_INVOKABLE bool canAddToList(const QString &moveId) const;
    // pick: the dialog's due-time fields.
    Q_INVOKABLE void addMoveToList(const QString &moveId, const QVariantMap &pick);
    JournalMoveActions &moveActions() { return _moves; }
    EntryEditActions *editActions() { return &_edit; }
    static QString kindLabel(const QString &kind);
    static QString kindIcon(const QString &kind);

    // A tap on a dimension of the wave: the same one again closes its card.
    Q_INVOKABLE void selectDimension(int index);
    Q_INVOKABLE void clearSelection();
    // The agent chat about this entry, opened with the entry and its analysis as the first turn.
    Q_INVOKABLE void openChat();
    // The end of the first-run tour: the chat about this entry, with no first turn.
    Q_INVOKABLE void openOnboardingChat();
    // Back to where the reading came from, or to the journal when it is the first page.
    Q_INVOKABLE void back();
    // To the journal's feed.
    Q_INVOKABLE void openFeed();
    // The analysis laid out around the wave: {stacked, floatWidth, floatHeight, head, rest,
    // truncated} for the given width and font (line height as a multiple of the size).
    Q_INVOKABLE QVariantMap wrapLayout(const QString &text, const QFont &font, double lineHeight, double width) const;
    // The accent of the wave's mobile colours for a colour theme (0 ocean, 1 rose, 2 amber).
    Q_INVOKABLE static QColor waveAccent(int colorTheme);

    // --- The reading's rules, each on its own ---
    // The length estimate (one line per 50 code units) says more than three lines.
    static bool hasReadMore(const QString &text);
    static bool analysisShown(const std::optional<QString> &analysis);
    // Earlier entries with dimensions, newest first, at most six.
    static QList<QList<Chakra>> energyHistory(const Analysis &entry, const QList<std::shared_ptr<Analysis>> &all);
    static SearchAgentDrawer::Options chatOptions(const Analysis &entry);
    static SearchAgentDrawer::Options onboardingChatOptions(const Analysis &entry);
    // What the chat is told about the entry; title: the title the chat shows.
    static AnalysisChatContext chatContext(const Analysis &entry, const QString &title);
    static bool isRecorded(const Analysis &entry);
    // The detail card of a dimension: {name, score, color, explanation}.
    static QVariantMap detailCard(const Chakra &chakra);

signals:
    void changed();

private:
    HomeController *home() const;
    void attach();

    std::shared_ptr<Analysis> _entry;
    QString _wantedId;
    bool _tour = false;
    bool _entryExpanded = false;
    bool _analysisExpanded = false;
    bool _leaving = false;
    std::optional<int> _selected;
    mutable JournalMoveActions _moves{QStringLiteral("app")};
    EntryEditActions _edit;
    int _movesPage = 0;
    QPointer<QObject> _homeObject;
    QMetaObject::Connection _homeUpdates;
};

} // namespace qh
