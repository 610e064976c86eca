#include <gtest/gtest.h>
#include "services/screen_share/remote_input_protocol.h"

using namespace qh;

namespace {

Json j(const char *text) { return parseJson(QByteArray(text)); }

TEST(RemoteProtocol, CapsAreTheTextItemsOfAList) {
    EXPECT_EQ(RemoteCaps::parse(j(R"(["clip","wheel",3,null,"clip"])")), QSet<QString>({"clip", "wheel"}));
    EXPECT_TRUE(RemoteCaps::parse(j(R"("clip,wheel")")).isEmpty());
    EXPECT_TRUE(RemoteCaps::parse(j(R"({"clip":true})")).isEmpty());
    EXPECT_EQ(RemoteCaps::host(), QStringList({"clip", "wheel", "motion", "stats"}));
}

TEST(RemoteProtocol, LateMovesAreDroppedButControlNeverIs) {
    InputOrder order;
    EXPECT_TRUE(order.admit(11, true));    // a press on control
    EXPECT_FALSE(order.admit(10, false));  // an older move on motion
    EXPECT_TRUE(order.admit(12, false));
    EXPECT_FALSE(order.admit(12, false));  // the same number again
    EXPECT_TRUE(order.admit(5, true));     // control is applied whatever its number
    EXPECT_EQ(order.lastSeq(), 12);
    EXPECT_TRUE(order.admit(std::nullopt, false));
    EXPECT_EQ(order.lastSeq(), 12);
}

TEST(RemoteProtocol, ClipboardTextIsCutWithoutSplittingAPair) {
    EXPECT_EQ(clipForWire(std::nullopt), std::nullopt);
    EXPECT_EQ(clipForWire(QString()), std::nullopt);
    const QString exact(60'000, u'a');
    EXPECT_EQ(clipForWire(exact), exact);
    EXPECT_EQ(clipForWire(exact + u'b')->size(), 60'000);

    // A pair across the cut: its first half would be left alone, and could not be encoded.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString split = QString(59'999, u'a') + emoji;
    const QString cut = *clipForWire(split);
    EXPECT_EQ(cut.size(), 59'999);
    EXPECT_NO_THROW(dumpJson(Json{{"t", "clip"}, {"s", cut.toStdString()}}));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromStdString(cut.toStdString())), cut);
    // A pair that fits whole is kept.
    const QString fits = QString(59'998, u'a') + emoji + u'z';
    EXPECT_TRUE(clipForWire(fits)->endsWith(emoji));
}

TEST(RemoteProtocol, MessagesAreObjectsNamingTheirType) {
    EXPECT_TRUE(parseRemoteMessage(R"({"t":"hello","v":2})"));
    for (const char *bad : {"", "not json", R"(["t"])", R"({"v":2})", R"({"t":3})"})
        EXPECT_FALSE(parseRemoteMessage(QString::fromUtf8(bad))) << bad;
}

TEST(RemoteProtocol, TouchTakesTheWiresDefaults) {
    const RemoteTouch bare = RemoteTouch::fromJson(j(R"({"t":"touch"})"));
    EXPECT_TRUE(bare.isMove());
    EXPECT_EQ(bare.button, 1);
    EXPECT_EQ(bare.x, 0);
    const RemoteTouch press = RemoteTouch::fromJson(j(R"({"t":"touch","a":0,"x":1.5,"y":-2,"b":3,"m":["ctrl","meta",1,"shift"]})"));
    EXPECT_EQ(press.action, RemoteTouch::Press);
    EXPECT_EQ(press.x, 1.0);
    EXPECT_EQ(press.y, 0.0);
    EXPECT_EQ(press.button, 3);
    EXPECT_EQ(press.mods, QStringList({"ctrl", "shift"}));
}

TEST(RemoteProtocol, KeyCodesAndPasteChords) {
    const struct {
        int code;
        const char *name;
    } keys[] = {{19, "Up"}, {66, "Return"}, {67, "BackSpace"}, {124, "Insert"}, {131, "F1"}, {142, "F12"},
                {130, ""},  {143, ""},      {0, ""},           {65, ""}};
    for (const auto &k : keys) {
        EXPECT_EQ(RemoteKeys::nameOf(k.code), k.name) << k.code;
        if (*k.name) {
            EXPECT_EQ(RemoteKeys::codeOf(k.name), k.code) << k.name;
        }
    }
    EXPECT_EQ(RemoteKeys::codeOf("F13"), 0);

    const Json yes = true, no = false, chord = "shift+Insert", other = "ctrl+p";
    EXPECT_EQ(pasteChordOf(&yes), "ctrl+v");
    EXPECT_EQ(pasteChordOf(&chord), "shift+Insert");
    EXPECT_EQ(pasteChordOf(&no), std::nullopt);
    EXPECT_EQ(pasteChordOf(&other), std::nullopt);
    EXPECT_EQ(pasteChordOf(nullptr), std::nullopt);
}

TEST(RemoteProtocol, AnswerLevelIsRaisedToFivePointOne) {
    const QString sdp = "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
                        "a=fmtp:104 profile-level-id=640034;packetization-mode=1\r\n"
                        "a=fmtp:106 profile-level-id=4D0033\r\n";
    EXPECT_EQ(raiseH264Level(sdp).toStdString(),
              "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e033\r\n"
              "a=fmtp:104 profile-level-id=640034;packetization-mode=1\r\n"
              "a=fmtp:106 profile-level-id=4D0033\r\n");
}

TEST(RemoteProtocol, PicturesTravelInOrderedChunks) {
    QByteArray png(remote_protocol::ChunkBytes * 2 + 10, '\0');
    for (int i = 0; i < png.size(); ++i) png[i] = char(i * 7);
    const auto chunks = pictureChunks(png, "abc", QStringLiteral("ctrl+v"));
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 3);
    EXPECT_FALSE((*chunks)[1].contains("paste"));
    EXPECT_EQ((*chunks)[2]["paste"], "ctrl+v");

    PictureAssembler in;
    EXPECT_FALSE(in.take((*chunks)[0]));
    EXPECT_FALSE(in.take((*chunks)[1]));
    const auto picture = in.take((*chunks)[2]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->png, png);
    EXPECT_EQ(picture->paste, "ctrl+v");
    EXPECT_FALSE(in.busy());

    // 0, 1, then 3 of 4: the picture is dropped; a new 0 starts afresh.
    const auto four = *pictureChunks(QByteArray(remote_protocol::ChunkBytes * 3 + 1, 'x'), "p4");
    in.take(four[0]);
    in.take(four[1]);
    EXPECT_FALSE(in.take(four[3]));
    EXPECT_FALSE(in.busy());
    Json bad = four[0];
    bad["d"] = "!!not base64!!";
    EXPECT_FALSE(in.take(bad));
    EXPECT_FALSE(in.busy());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(in.take(four[i]));
    EXPECT_TRUE(in.take(four[3]));

    EXPECT_TRUE(pictureChunks(QByteArray(remote_protocol::PictureLimit, 'x'), "big"));
    EXPECT_FALSE(pictureChunks(QByteArray(remote_protocol::PictureLimit + 1, 'x'), "big"));
}

} // namespace
