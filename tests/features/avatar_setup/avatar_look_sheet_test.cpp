/*
 * Checks the text rules of the look sheet through its static functions, without any UI, then loads
 * the sheet's QML with the same title and explanation strings to see what the field does with a
 * long paste. The second test waits for a rendered frame before it looks items up by name.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/avatar_setup/avatar_look_sheet.h"
#include "qml_harness.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(AvatarLook, WhiteSpaceCollapsesAndOnlyGenerateAnswers) {
    EXPECT_EQ(AvatarLookSheet::_generate("  watercolor,\n\t soft   light  "), "watercolor, soft light");
    EXPECT_EQ(AvatarLookSheet::_generate(" \n "), "");
    // A QVariant made from QString() is valid and holds an empty text, while QVariant() holds
    // nothing, so an answered empty field and a dismissed sheet stay apart.
    EXPECT_EQ(AvatarLookSheet::answerOf(QString()), QString("")) << "an empty field is the usual look, not nothing";
    EXPECT_FALSE(AvatarLookSheet::answerOf(QVariant())) << "closed without Generate";
    EXPECT_EQ(AvatarLookSheet::title(false), "Generate AI Image");
    EXPECT_EQ(AvatarLookSheet::explanation(false), "Leave this empty for the usual look.");
    EXPECT_EQ(AvatarLookSheet::title(true), "Regenerate with AI");
}

TEST(AvatarLook, TheFieldKeepsTheFirst300Characters) {
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("AvatarLookSheet.qml", {{"title", AvatarLookSheet::title(false)},
                                                                           {"explanation", AvatarLookSheet::explanation(false)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("avatarLookTitle")->property("text").toString(), "Generate AI Image");
    auto *field = h.find<QQuickItem>("avatarLookField");
    ASSERT_TRUE(field);
    // 400 characters, so the 300 that stay are 250 times a and the first 50 b; keeping the end or
    // refusing the paste would give another text.
    const QString pasted = QString(250, u'a') + QString(150, u'b');
    field->setProperty("text", pasted);
    EXPECT_EQ(field->property("text").toString(), pasted.left(300));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
