/*
 * Pins two rules for lone UTF-16 surrogates: in names, meaning ids, collection segments, field
 * keys and references, they are refused with InvalidArgument, while in text values they are kept
 * exactly. The backend tests write through db, inspect the result with admin, and use reopen() so
 * that the text has to survive storage and not just memory. The final test needs no backend and
 * fixes the stored byte layout of valid text.
 */
#include <functional>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::test {
namespace {

// Text cut at a UTF-16 unit can hold half a pair; UTF-8 cannot carry it.
const QString kHigh(QChar(0xD800));
// A pair is a high half followed by a low one, so kLow + kHigh is still two lone halves, whereas
// kHigh + kLow would be a valid character.
const QString kLow(QChar(0xDC00));

class CloudUnpairedSurrogates : public CloudDbTest {};

TEST_P(CloudUnpairedSurrogates, IdsPathsAndFieldKeysHoldingOneAreRefused) {
    struct Case {
        const char *name;
        // Held as a function so that the write starts only when the loop calls it, after c/seed
        // has been stored.
        std::function<QCoro::Task<>()> write;
    };
    const Case cases[] = {
        {"document id", [&] { return db->doc("c/" + kHigh).set({{"v", 2}}); }},
        {"id given to a collection", [&] { return db->collection("c").doc(kLow).set({{"v", 3}}); }},
        {"id between two halves of a pair", [&] { return db->doc("c/" + kLow + kHigh).set({{"v", 1}}); }},
        {"collection segment", [&] { return db->doc(kHigh + "/x").set({{"v", 1}}); }},
        {"subcollection", [&] { return db->doc("c/x").collection("s" + kLow).doc("y").set({{"v", 1}}); }},
        {"field key", [&] { return db->doc("c/x").set({{kHigh, 1}}); }},
        {"nested field key", [&] { return db->doc("c/x").set({{"m", CloudMap{{kLow, 1}}}}); }},
        {"key of a map in an array", [&] { return db->doc("c/x").set({{"a", CloudArray{CloudMap{{kLow, 1}}}}}); }},
        {"merged key", [&] { return db->doc("c/x").set({{"m", CloudMap{{kHigh, 1}}}}, SetOptions{true}); }},
        {"dotted update path", [&] { return db->doc("c/seed").update({{"a." + kHigh, 1}}); }},
        {"update path segment",
         [&] { return db->doc("c/seed").updatePaths({{FieldPath::fromSegments({"a", kLow}), 1}}); }},
        {"key in an update value", [&] { return db->doc("c/seed").update({{"m", CloudMap{{kHigh, 1}}}}); }},
        {"reference value", [&] { return db->doc("c/x").set({{"r", CloudValue::reference("c/" + kHigh)}}); }},
        {"in a batch",
         [&] {
             // One bad id must refuse the whole batch; the dump below shows that the valid c/ok
             // was not written either.
             WriteBatch b = db->batch();
             b.set(db->doc("c/ok"), {{"v", 1}});
             b.set(db->doc("c/" + kLow), {{"v", 1}});
             return b.commit();
         }},
    };
    // The update cases target this document; without it they could fail with NotFound instead of
    // the error under test.
    admin->set("c/seed", {{"a", CloudMap{}}});
    for (const Case &c : cases) EXPECT_EQ(codeOf(c.write()), codes::InvalidArgument) << c.name;
    // Comparing the whole dump catches both a stray new document and a partial change to c/seed.
    EXPECT_EQ(admin->dump(), (std::vector<std::pair<QString, CloudMap>>{{"c/seed", {{"a", CloudMap{}}}}}));

    // Building a reference from a bad id does not throw. It yields an invalid reference, and the
    // error surfaces when that is used; reads and queries are refused just as writes are.
    EXPECT_FALSE(db->collection("c").doc(kHigh).isValid());
    EXPECT_EQ(codeOf(db->doc("c/" + kHigh).get()), codes::InvalidArgument);
    EXPECT_EQ(codeOf(db->collectionGroup(kLow).get()), codes::InvalidArgument);
    EXPECT_EQ(codeOf(db->collection("c").where(FieldPath("a." + kHigh), "==", 1).get()), codes::InvalidArgument);
}

TEST_P(CloudUnpairedSurrogates, DocumentsNamedAlikeStayApartAfterAReopen) {
    // A conversion that replaced each lone half with ? would turn both ids below into this one,
    // and their writes would overwrite the 0 stored here.
    run(db->doc("c/?").set({{"v", 0}}));
    EXPECT_EQ(codeOf(db->doc("c/" + kHigh).set({{"v", 2}})), codes::InvalidArgument);
    EXPECT_EQ(codeOf(db->doc("c/" + kLow).set({{"v", 3}})), codes::InvalidArgument);
    reopen();
    EXPECT_EQ(run(db->doc("c/?").get()).data(), (CloudMap{{"v", 0}}));
    EXPECT_EQ(admin->dump("c").size(), 1u);
}

TEST_P(CloudUnpairedSurrogates, TextValuesReadBackIdenticalAfterAReopen) {
    const QString texts[] = {kHigh, kLow, kLow + kHigh, "a" + kHigh + "b", kHigh + QStringLiteral("𝄞") + kLow,
                             QStringLiteral("?"), QStringLiteral("\uFFFD"), QStringLiteral("𝄞 snow ☃")};
    CloudMap doc;
    CloudArray list;
    for (int i = 0; i < int(std::size(texts)); ++i) {
        doc.insert(QStringLiteral("k%1").arg(i), texts[i]);
        list.push_back(texts[i]);
    }
    doc.insert("list", list);
    doc.insert("nested", CloudMap{{"t", kLow}});
    run(db->doc("t/all").set(doc));
    run(db->doc("t/high").set({{"s", kHigh}}));
    run(db->doc("t/low").set({{"s", kLow}}));
    run(db->doc("t/mark").set({{"s", "?"}}));
    admin->goOffline();
    // Offline, this write cannot be acknowledged and remains pending. Closing the client ends its
    // task with Cancelled, yet the write stays queued and is delivered after the reopen.
    auto queued = db->doc("t/queued").set({{"s", kLow + "x"}});
    settle();

    reopen();
    EXPECT_EQ(codeOf(std::move(queued)), codes::Cancelled);
    const CloudMap back = run(db->doc("t/all").get()).data();
    EXPECT_EQ(back, doc);
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(back.value(QStringLiteral("k%1").arg(i)).toString(), texts[i]) << i;

    // t/low and t/mark also hold an s, so a filter that blurred lone halves together, or into ?,
    // would return more than one document.
    const QuerySnapshot high = run(db->collection("t").where(FieldPath("s"), "==", kHigh).get());
    ASSERT_EQ(high.size(), 1);
    EXPECT_EQ(high.docs()[0].id(), "high");

    // admin sees the server's copy, so the queued write has to be delivered before it is read.
    run(db->waitForPendingWrites());
    EXPECT_EQ(admin->read("t/queued"), (CloudMap{{"s", kLow + "x"}})) << "the queued write kept its text";
}

// Stored documents written before lone halves were kept must still read; valid text keeps its bytes.
TEST(CloudValueCodec, ValidTextKeepsItsUtf8Form) {
    const QString text = QStringLiteral("a☃𝄞\uFFFD");
    const QByteArray utf8 = text.toUtf8();
    // Built by hand and not with the encoder, so a change made to encoding and decoding alike,
    // which a round trip would miss, still fails here.
    QByteArray stored;
    stored.append(char(1));                            // format
    stored.append(char(1));                            // one entry
    stored.append(char(1)).append('k');                // key
    // The text takes 1 + 3 + 4 + 3 = 11 bytes in UTF-8, so its length fits the single byte written
    // for it.
    stored.append(char(5)).append(char(utf8.size())).append(utf8);  // string value
    EXPECT_EQ(detail::ValueCodec::encodeMap(CloudMap{{"k", text}}), stored);
    EXPECT_EQ(detail::ValueCodec::decodeMap(stored), (CloudMap{{"k", text}}));
}

} // namespace
QH_CLOUD_BACKENDS(CloudUnpairedSurrogates);

} // namespace qh::test
