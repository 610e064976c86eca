/*
 * Drives KeyedListModel through single-row edits, whole-list replacement and a QML view, comparing
 * the exact signals it sends with the expected ones. Item is the row type, and Recorder turns
 * signals into short strings that a test takes and compares step by step. The fixture pairs one
 * model with one recorder and fails a test if Qt's model checker complained. A randomized test
 * also compares the number of moves with a separately computed minimum.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QQuickItem>
#include <QQuickWindow>
#include <random>

#include "platform/models/keyed_list_model.h"
#include "qml_harness.h"

using qh::platform::KeyedListModel;

namespace {

// Signals in their text form; std::string so that a failure prints them readably.
using Signals = std::vector<std::string>;

// The row type supplies what the model template works with: a key, role names, a value for each
// role position, and equality.
struct Item {
    QString id;
    QString label;
    int progress = 0;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"itemId", "label", "progress"}; }
    // Positions follow the order of roleNames(): 0 is itemId, 1 is label and the rest is progress.
    // Adding or reordering a role means changing both methods together.
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return label;
        default: return progress;
        }
    }
    bool operator==(const Item &) const = default;
};

using Model = KeyedListModel<Item>;

// Makes one row per character, with the character as key and progress 0. A repeated character
// gives a duplicate key, which the refusal test relies on.
std::vector<Item> items(const QString &ids) {
    std::vector<Item> out;
    for (QChar c : ids) out.push_back(Item{c, QStringLiteral("row ") + c, 0});
    return out;
}

QString keysOf(const Model &m) {
    QString out;
    for (const Item &i : m.rows()) out += i.id;
    return out;
}

// Every signal a model sends that a view acts on, in order, in a short text form; and
// every complaint of Qt's model consistency checker.
class Recorder {
public:
    // In Warning mode the tester logs its findings instead of ending the test, and onMessage
    // gathers them. The message handler is process-wide, so the destructor puts the previous one
    // back.
    explicit Recorder(Model &m) : _model(m), _tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning) {
        _previous = qInstallMessageHandler(&Recorder::onMessage);
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, &m, [this](const QModelIndex &, int a, int b) {
            log << QStringLiteral("insert %1-%2").arg(a).arg(b);
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, &m, [this](const QModelIndex &, int a, int b) {
            log << QStringLiteral("remove %1-%2").arg(a).arg(b);
        });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, &m,
                         [this](const QModelIndex &, int a, int, const QModelIndex &, int to) {
                             // The target is Qt's destination row, counted before the moved row is
                             // taken out. Moving row 0 to the end of three rows is therefore
                             // logged as "move 0>3", though it ends at row 2.
                             log << QStringLiteral("move %1>%2").arg(a).arg(to);
                         });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, &m,
                         [this](const QModelIndex &a, const QModelIndex &b, const QList<int> &roles) {
                             QStringList names;
                             // Role numbers are turned back into names, in the order the signal
                             // lists them, so expectations do not depend on numeric roles.
                             for (int r : roles) names << QString::fromUtf8(_model.roleNames().value(r));
                             log << QStringLiteral("change %1-%2 %3").arg(a.row()).arg(b.row()).arg(names.join(','));
                         });
        QObject::connect(&m, &QAbstractItemModel::modelReset, &m, [this] { log << QStringLiteral("reset"); });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, &m, [this] { log << QStringLiteral("layout"); });
    }
    ~Recorder() { qInstallMessageHandler(_previous); }

    // Counts moves in entries already taken, while moves() below counts those still in the log and
    // leaves them there.
    static int movesIn(const Signals &entries) {
        return static_cast<int>(std::count_if(entries.cbegin(), entries.cend(), [](const std::string &s) { return s.starts_with("move "); }));
    }
    int moves() const {
        return static_cast<int>(std::count_if(log.cbegin(), log.cend(), [](const QString &s) { return s.startsWith(u"move "); }));
    }
    // Empties the log as it returns it, so each call gives just the signals since the last one.
    // Tests call it after their setup to drop the setup's signals.
    Signals take() {
        Signals out;
        for (const QString &s : std::exchange(log, {})) out.push_back(s.toStdString());
        return out;
    }

    QStringList log;
    // Static because Qt's message handler is a plain function with no object to reach; the fixture
    // clears the list for every test.
    static inline QStringList complaints;

private:
    // Keeps text from the model checker's category alone; other messages are not passed on while
    // this handler is installed. The category pointer may be null, so it is tested first.
    static void onMessage(QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (context.category && QByteArray(context.category) == "qt.modeltest") complaints << text;
    }
    Model &_model;
    QAbstractItemModelTester _tester;
    QtMessageHandler _previous = nullptr;
};

// The model is declared before the recorder because the recorder connects to it on construction,
// and it is destroyed after it. The destructor body checks the complaints while both still exist.
struct KeyedListModelTest : ::testing::Test {
    Model model;
    Recorder record{model};
    KeyedListModelTest() { Recorder::complaints.clear(); }
    ~KeyedListModelTest() override { EXPECT_TRUE(Recorder::complaints.isEmpty()) << Recorder::complaints.join('\n').toStdString(); }

    // Every key answers its own row, so the index stays right through every change.
    void expectIndexed() {
        for (int r = 0; r < model.count(); ++r) EXPECT_EQ(model.indexOf(model.keyAt(r)), r) << model.keyAt(r).toStdString();
    }
};

} // namespace

TEST_F(KeyedListModelTest, StreamingUpdateTouchesOneRowAndOnlyItsChangedRoles) {
    ASSERT_TRUE(model.replaceAll(items("abcde")));
    record.take();

    // The return value tells whether the key was found, not whether anything changed: the repeated
    // update below still returns true but sends no signal.
    EXPECT_TRUE(model.update(Item{"c", "row c", 40}));
    EXPECT_TRUE(model.update(Item{"c", "row c!", 41}));
    EXPECT_TRUE(model.update(Item{"c", "row c!", 41}));  // nothing new: no signal
    EXPECT_FALSE(model.update(Item{"z", "nobody", 1}));
    EXPECT_EQ(record.take(), Signals({"change 2-2 progress", "change 2-2 label,progress"}));
    EXPECT_EQ(model.find("c")->label, "row c!");
    EXPECT_EQ(model.find("z"), nullptr);

    // put() updates the row when its key is present and appends it otherwise, as the two signals
    // show.
    model.put(Item{"e", "row e", 7});
    model.put(Item{"f", "new", 0});
    EXPECT_EQ(record.take(), Signals({"change 4-4 progress", "insert 5-5"}));
    EXPECT_EQ(keysOf(model), "abcdef");
}

TEST_F(KeyedListModelTest, InsertMoveAndRemoveAtTheEdgesKeepTheKeyIndex) {
    ASSERT_TRUE(model.append(Item{"b", "", 0}));
    ASSERT_TRUE(model.insert(0, Item{"a", "", 0}));
    ASSERT_TRUE(model.insert(2, Item{"c", "", 0}));
    // With three rows the valid insert positions are 0 to 3, where 3 appends.
    EXPECT_FALSE(model.insert(4, Item{"x", "", 0})) << "past the end";
    EXPECT_FALSE(model.insert(-1, Item{"x", "", 0}));
    EXPECT_EQ(keysOf(model), "abc");
    expectIndexed();

    // The second argument is the row's final position: a ends at row 2. The signal reports 3 for
    // it, since Qt counts the destination before the row leaves, while the upward move back
    // reports 0 unchanged.
    ASSERT_TRUE(model.move(0, 2));
    EXPECT_EQ(keysOf(model), "bca");
    expectIndexed();
    ASSERT_TRUE(model.move(2, 0));
    EXPECT_EQ(keysOf(model), "abc");
    expectIndexed();
    // Position 3 is valid for an insert but not for a move, because a moved row must end on one of
    // the three existing rows.
    EXPECT_FALSE(model.move(0, 3));

    ASSERT_TRUE(model.removeAt(0));
    expectIndexed();
    ASSERT_TRUE(model.remove("c"));
    EXPECT_FALSE(model.remove("c"));
    EXPECT_FALSE(model.removeAt(1));
    EXPECT_EQ(keysOf(model), "b");
    expectIndexed();
    EXPECT_EQ(model.indexOf("a"), -1);
    EXPECT_EQ(record.take(), Signals({"insert 0-0", "insert 0-0", "insert 2-2", "move 0>3", "move 2>0",
                                          "remove 0-0", "remove 1-1"}));
    model.clear();
    EXPECT_EQ(record.take(), Signals({"remove 0-0"}));
    EXPECT_EQ(model.count(), 0);
}

TEST_F(KeyedListModelTest, DuplicateKeysAreRefusedWithNothingChanged) {
    ASSERT_TRUE(model.replaceAll(items("abc")));
    record.take();
    EXPECT_FALSE(model.append(Item{"b", "again", 0}));
    EXPECT_FALSE(model.insert(0, Item{"c", "", 0}));
    // The duplicate is within the new list itself. It has to be found before any row is touched,
    // as the empty log and the unchanged keys confirm.
    EXPECT_FALSE(model.replaceAll(items("xyx")));
    EXPECT_TRUE(record.take().empty());
    EXPECT_EQ(keysOf(model), "abc");
    EXPECT_EQ(model.find("b")->label, "row b");
}

TEST_F(KeyedListModelTest, ReplaceAllKeepsStayingRowsAndSendsTheFewestChanges) {
    ASSERT_TRUE(model.replaceAll(items("abcdef")));
    EXPECT_EQ(record.take(), Signals({"insert 0-5"}));
    // Persistent indexes follow their rows through moves and inserts but become invalid if the row
    // is removed or the model is reset, so they show whether staying rows really stayed.
    const QPersistentModelIndex e(model.index(4));
    const QPersistentModelIndex b(model.index(1));

    // d and f leave, b moves behind c (a, c, e keep their order), b changes, g arrives.
    std::vector<Item> next = items("acbge");
    next[2].progress = 50;
    ASSERT_TRUE(model.replaceAll(next));
    // Removing from the back keeps the lower row numbers valid: f at 5, then d at 3, leaving abce.
    // Moving b behind c gives acbe, inserting g at 3 gives acbge, and the changed progress is
    // reported last, at b's final row 2.
    EXPECT_EQ(record.take(), Signals({"remove 5-5", "remove 3-3", "move 1>3", "insert 3-3", "change 2-2 progress"}));
    EXPECT_EQ(keysOf(model), "acbge");
    EXPECT_EQ(model.find("b")->progress, 50);
    ASSERT_TRUE(e.isValid() && b.isValid()) << "rows that stay are never dropped";
    EXPECT_EQ(e.row(), 4);
    EXPECT_EQ(b.row(), 2);
    expectIndexed();

    // The same list again: nothing at all.
    ASSERT_TRUE(model.replaceAll(next));
    EXPECT_TRUE(record.take().empty());

    // Reversed: every row but one moves, and only moves.
    ASSERT_TRUE(model.replaceAll(items("egbca")));
    const Signals reversed = record.take();
    EXPECT_EQ(reversed.size(), 4u + 1u);  // four moves, b's progress back to 0
    // In an exact reversal no two rows are in order, so one of the five can stay in place and the
    // other 5 - 1 = 4 must move.
    EXPECT_EQ(Recorder::movesIn(reversed), 4);
    EXPECT_EQ(keysOf(model), "egbca");

    // Emptied and filled again at both edges.
    ASSERT_TRUE(model.replaceAll(items("xegbcay")));
    // Inserts also run from the back: y goes in at the old end, 5, before x at 0 would shift that
    // position.
    EXPECT_EQ(record.take(), Signals({"insert 5-5", "insert 0-0"}));
    ASSERT_TRUE(model.replaceAll({}));
    EXPECT_EQ(record.take(), Signals({"remove 0-6"}));
}

// Past the given number of moves the list is emptied and filled in one insert; at or under
// it the rows move as usual.
TEST_F(KeyedListModelTest, ReplaceAllRefillsPastItsMoveLimit) {
    ASSERT_TRUE(model.replaceAll(items("abcde")));
    record.take();
    // Reversing five rows takes exactly four moves, so a limit of 4 still allows moving.
    ASSERT_TRUE(model.replaceAll(items("edcba"), 4));
    EXPECT_EQ(Recorder::movesIn(record.take()), 4);
    EXPECT_EQ(keysOf(model), "edcba");

    std::vector<Item> next = items("abcdx");
    next[0].progress = 7;
    ASSERT_TRUE(model.replaceAll(next, 2));
    // First e leaves, giving dcba. Turning that into abcd needs three moves, over the limit of 2,
    // so the remaining four rows are removed and all five inserted at once. The new progress of a
    // arrives with the insert and needs no change signal.
    EXPECT_EQ(record.take(), Signals({"remove 0-0", "remove 0-3", "insert 0-4"}));
    EXPECT_EQ(keysOf(model), "abcdx");
    EXPECT_EQ(model.find("a")->progress, 7);
    expectIndexed();
}

// Random old and new lists: the view ends equal to the new list, every staying row keeps its
// persistent index, and the number of moves is the least possible (rows off the longest
// in-order run).
TEST_F(KeyedListModelTest, ReplaceAllMatchesAnyTargetWithMinimalMoves) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(14);
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (int round = 0; round < 300; ++round) {
        QString before = alphabet, after = alphabet;
        std::shuffle(before.begin(), before.end(), random);
        std::shuffle(after.begin(), after.end(), random);
        // Cutting a shuffled alphabet keeps keys unique and gives lists of 0 to 19 rows, so empty
        // lists and partial overlaps both occur.
        before.truncate(static_cast<int>(random() % 20));
        after.truncate(static_cast<int>(random() % 20));
        ASSERT_TRUE(model.replaceAll(items(before)));
        std::vector<QPersistentModelIndex> held;
        for (int r = 0; r < model.count(); ++r) held.emplace_back(model.index(r));
        // Drops the signals from loading the first list, so that moves() below counts those of the
        // second replacement alone.
        record.take();

        ASSERT_TRUE(model.replaceAll(items(after)));
        ASSERT_EQ(keysOf(model), after);
        for (int r = 0; r < static_cast<int>(before.size()); ++r) {
            const bool stays = after.contains(before[r]);
            // An index must survive exactly when its key is in both lists; a remove and insert of
            // a staying row would leave the right keys but fail here.
            ASSERT_EQ(held[static_cast<size_t>(r)].isValid(), stays) << before.toStdString() << " > " << after.toStdString();
            if (stays) {
                ASSERT_EQ(model.keyAt(held[static_cast<size_t>(r)].row()), QString(before[r]));
            }
        }
        // The least number of moves: staying rows not on a longest run already in order.
        std::vector<int> order;
        for (QChar c : before)
            if (after.contains(c)) order.push_back(static_cast<int>(after.indexOf(c)));
        // best[i] is the longest run of rising target positions that ends at row i. Going from
        // abcd to cabd, the positions are 1, 2, 0, 3 and the longest run is 1, 2, 3, so 4 - 3 = 1
        // move is enough. With no common rows both numbers are 0.
        std::vector<int> best(order.size(), 1);
        int longest = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            for (size_t j = 0; j < i; ++j)
                if (order[j] < order[i]) best[i] = std::max(best[i], best[j] + 1);
            longest = std::max(longest, best[i]);
        }
        ASSERT_EQ(record.moves(), static_cast<int>(order.size()) - longest) << before.toStdString() << " > " << after.toStdString();
        expectIndexed();
    }
}

TEST_F(KeyedListModelTest, LongListsLookUpByKeyAfterMiddleChanges) {
    std::vector<Item> many;
    for (int i = 0; i < 5000; ++i) many.push_back(Item{QString::number(i), "", 0});
    ASSERT_TRUE(model.replaceAll(std::move(many)));
    ASSERT_TRUE(model.removeAt(10));
    ASSERT_TRUE(model.insert(20, Item{"new", "", 0}));
    ASSERT_TRUE(model.move(4000, 3));
    // Row 4000 still holds key 4000 after the removal and insert cancel out. Moving it to row 3
    // pushes rows 3 to 3999 down by one: "new" goes from 20 to 21, and "11", which had slipped to
    // 10, returns to 11. Rows past 4000 keep their place.
    EXPECT_EQ(model.indexOf("new"), 21);
    EXPECT_EQ(model.indexOf("4000"), 3);
    EXPECT_EQ(model.indexOf("11"), 11);
    EXPECT_EQ(model.indexOf("10"), -1);
    EXPECT_EQ(model.indexOf("4999"), 4999);
}

TEST_F(KeyedListModelTest, QmlReadsRolesByNameAndKeepsDelegatesOfUntouchedRows) {
    ASSERT_TRUE(model.replaceAll(items("abc")));
    EXPECT_EQ(model.get(1), (QVariantMap{{"itemId", "b"}, {"label", "row b"}, {"progress", 0}}));
    EXPECT_TRUE(model.get(3).isEmpty());
    EXPECT_EQ(model.property("count").toInt(), 3);
    // Roles are numbered from Qt::UserRole + 1 in roleNames() order, and progress is the third.
    EXPECT_EQ(model.roleOf("progress"), Qt::UserRole + 3);

    qh::test::QmlHarness h;
    // QH_SOURCE_DIR has to name the root of the source tree, since the QML file is loaded from
    // there.
    const QString file = QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/platform/models/qml/KeyedRows.qml";
    ASSERT_NE(h.load(file, {{"rows", QVariant::fromValue<QObject *>(&model)}}), nullptr) << h.errors().join('\n').toStdString();
    // A QPointer turns null when its object is destroyed, so the comparisons below also fail if a
    // delegate was deleted and made again under the same name.
    QPointer<QObject> a = h.findObject("row_a");
    QPointer<QObject> b = h.findObject("row_b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->property("text").toString(), "row b 0");

    model.update(Item{"b", "row b", 60});
    model.append(Item{"d", "row d", 0});
    ASSERT_TRUE(model.replaceAll(items("dab")));  // c leaves, d moves to the front, b back to 0
    EXPECT_EQ(h.findObject("row_a"), a.data()) << "an untouched row keeps its delegate";
    EXPECT_EQ(h.findObject("row_b"), b.data()) << "an updated row keeps its delegate";
    EXPECT_EQ(b->property("text").toString(), "row b 0");
    // Qt deletes objects released with deleteLater() only when their deferred event is delivered.
    // Sending those events here lets the delegate of the removed row go before it is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(h.findObject("row_c"), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
