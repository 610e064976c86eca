/*
 * Shares text twice and reads the clipboard back: with a subject there is an HTML form beside the
 * plain text, without one only the plain text. Both shares use the same clipboard, so the second
 * also shows that nothing of the first is left.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/os/share_sheet.h"

using namespace qh::platform;

TEST(ShareSheet, ThePlainPasteIsTheTextAloneAndTheRichOneLeadsWithTheSubject) {
    ASSERT_TRUE(shareText("Check out this post by Ana & Co <3 on Quarnhold:\n\nhttps://x.test/p/1", "A post by Ana & Co"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "Check out this post by Ana & Co <3 on Quarnhold:\n\nhttps://x.test/p/1");
    ASSERT_TRUE(data->hasHtml());
    const QString html = data->html();
    EXPECT_TRUE(html.startsWith("<p><b>A post by Ana &amp; Co</b></p>")) << html.toStdString();
    EXPECT_TRUE(html.contains("Co &lt;3 on Quarnhold:<br><br>https://x.test/p/1")) << "escaped, line breaks kept";

    ASSERT_TRUE(shareText("just the text"));
    // Fetched again, as a new share can replace the clipboard's QMimeData and leave the earlier
    // pointer dangling.
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), "just the text");
    EXPECT_FALSE(data->hasHtml()) << "no subject, no rich form left over from the last share";
}
