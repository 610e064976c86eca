/*
 * Checks how notification categories are registered over a messenger channel and how a category is
 * turned into desktop notification actions. A "register" call travels through the messenger to the
 * handler, which validates the arguments and updates the store; the tests then compare the store
 * with the handler's own list of identifiers. Messenger, store and handler are built anew for each
 * fixture test, so nothing carries over between them. The expansion test needs no channel and
 * calls the store's static function directly.
 */
#include <gtest/gtest.h>

#include "channel_call.h"
#include "native/quarnhold_notification_categories.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;
using Action = NotificationCategoryStore::Action;

namespace {

struct CategoriesFixture : ::testing::Test {
    platform::channels::Messenger messenger;
    NotificationCategoryStore store;
    // Declared after the messenger and the store, so it is built once both exist and destroyed
    // before either of them.
    std::unique_ptr<QuarnholdNotificationCategories> handler =
        std::make_unique<QuarnholdNotificationCategories>(messenger, store);

    Answer registerCategory(const QVariant &args) {
        return callChannel(messenger, QuarnholdNotificationCategories::ChannelName, "register", args);
    }
    static QVariantMap args(const QString &id, const QVariantList &actions) { return {{"id", id}, {"actions", actions}}; }
    QStringList storedIds() const {
        QStringList ids;
        for (const auto &c : store.categories()) ids << c.id;
        return ids;
    }
};

Action act(const QString &id, const QString &title, bool input = false, const QString &button = {},
           const QString &placeholder = {}) {
    Action a;
    a.id = id;
    a.title = title;
    a.textInput = input;
    a.buttonTitle = button;
    a.placeholder = placeholder;
    return a;
}

// Pads the number to 16 hexadecimal digits, so zqn(64) gives zqn_0000000000000040.
QString zqn(int n) { return QStringLiteral("zqn_%1").arg(n, 16, 16, QLatin1Char('0')); }

} // namespace

TEST_F(CategoriesFixture, ReRegisteringReplacesTheCategoryAndMovesItToTheNewestPlace) {
    const QString id = "zqn_0123456789abcdef";
    EXPECT_EQ(registerCategory(args(id, {QVariantMap{{"id", "a"}, {"title", "A"}}})).value, QVariant(true));
    registerCategory(args("zqn_other", {}));
    // The old entry is dropped and the new one appended: the actions become b alone, not a and b,
    // and zqn_other is now the oldest.
    EXPECT_EQ(registerCategory(args(id, {QVariantMap{{"id", "b"}, {"title", "B"}}})).value, QVariant(true));
    EXPECT_EQ(storedIds(), QStringList({"zqn_other", id}));
    EXPECT_EQ(store.category(id)->actions, QList<Action>({act("b", "B")}));
    EXPECT_EQ(handler->ours(), QStringList({"zqn_other", id}));
}

TEST_F(CategoriesFixture, The65thIdentifierEvictsTheOldestButNotOthersCategories) {
    // Written straight to the store, so the handler does not count this category among its own.
    store.setCategories({{"from_elsewhere", {act("x", "X")}}});
    // Registers zqn(0) to zqn(64). The handler keeps 64, so the last call pushes out zqn(0), and
    // the store ends with 64 + 1 foreign = 65 categories.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(registerCategory(args(zqn(i), {})).value, QVariant(true));
    EXPECT_FALSE(store.category(zqn(0)).has_value());
    EXPECT_TRUE(store.category("from_elsewhere").has_value());
    ASSERT_EQ(handler->ours().size(), 64);
    EXPECT_EQ(handler->ours().first(), zqn(1));
    EXPECT_EQ(handler->ours().last(), zqn(64));
    EXPECT_EQ(store.categories().size(), 65);
}

TEST_F(CategoriesFixture, ActionDescriptions) {
    const QVariantList actions{
        QVariantMap{{"id", "reply"}, {"title", "Reply"}, {"input", true}},
        QVariantMap{{"id", "r2"}, {"title", "Answer"}, {"input", true}, {"buttonTitle", "Go"}, {"placeholder", 7}},
        QVariantMap{{"id", "plain"}, {"title", "Open"}, {"input", "true"}},
        QVariantMap{{"id", "untitled"}},
        QVariantMap{{"id", 3}, {"title", "Bad id"}},
    };
    registerCategory(args("zqn_a", actions));
    const auto category = store.category("zqn_a");
    ASSERT_TRUE(category.has_value());
    // Text input needs a real bool, so the string "true" leaves a plain button. A missing button
    // title becomes "Send", and a placeholder that is not a string, such as 7, becomes the default
    // text. Maps without a title or with a non-string id are skipped while the rest keep their
    // order.
    EXPECT_EQ(category->actions, QList<Action>({act("reply", "Reply", true, "Send", QString::fromUtf8("Reply\u2026")),
                                                act("r2", "Answer", true, "Go", QString::fromUtf8("Reply\u2026")),
                                                act("plain", "Open")}));
}

TEST_F(CategoriesFixture, BadArguments) {
    // In the last case the first action is valid, yet the stray string fails the whole call and
    // nothing is stored. That differs from a map with missing fields, which is merely skipped.
    const QVariant cases[] = {
        QVariant(),
        QVariantList{"zqn_a"},
        QVariantMap{{"actions", QVariantList{}}},
        QVariantMap{{"id", 5}, {"actions", QVariantList{}}},
        QVariantMap{{"id", "zqn_a"}},
        QVariantMap{{"id", "zqn_a"}, {"actions", QVariantMap{}}},
        QVariantMap{{"id", "zqn_a"}, {"actions", QVariantList{QVariantMap{{"id", "a"}, {"title", "A"}}, "reply"}}},
    };
    for (const QVariant &c : cases) {
        const Answer a = registerCategory(c);
        EXPECT_EQ(a.kind, Answer::Error);
        EXPECT_EQ(a.code, "bad_args");
        EXPECT_EQ(a.message, "register(id, actions)");
        EXPECT_FALSE(a.details.isValid());
    }
    EXPECT_TRUE(store.categories().isEmpty());
    EXPECT_EQ(callChannel(messenger, QuarnholdNotificationCategories::ChannelName, "unregister").kind,
              Answer::NotImplemented);
    handler.reset();
    EXPECT_EQ(registerCategory(args("zqn_a", {})).kind, Answer::NotImplemented);
}

TEST(NotificationCategoryStore, ExpandsIntoFreedesktopActions) {
    const NotificationCategoryStore::Category category{
        "zqn_a",
        {act("open", "Open"), act("reply", "Reply", true, "Send", "Say…"), act("r2", "Other", true, "Go", "…")}};
    // The first action with text input becomes the inline reply. Its key changes to
    // "inline-reply", so a hint carries the real id, "reply". The second one, r2, also takes text
    // but stays an ordinary button.
    const auto withReply = NotificationCategoryStore::expand(category, true);
    EXPECT_EQ(withReply.actions, QStringList({"open", "Open", "inline-reply", "Reply", "r2", "Other"}));
    EXPECT_EQ(withReply.hints.value("x-kde-reply-placeholder-text"), "Say…");
    EXPECT_EQ(withReply.hints.value("x-kde-reply-submit-button-text"), "Send");
    EXPECT_EQ(withReply.hints.value("x-quarnhold-reply-action"), "reply");
    const auto plain = NotificationCategoryStore::expand(category, false);
    EXPECT_EQ(plain.actions, QStringList({"open", "Open", "reply", "Reply", "r2", "Other"}));
    EXPECT_TRUE(plain.hints.isEmpty());
}
