// The accessibility layer over Qt Quick's nodes at the application's end: Qt's cache deletes
// every node still in it, ours and the ones of Qt's they wrap, in no order of ours.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "platform/os/quick_accessibility.h"

using namespace qh;

namespace {

constexpr const char *kEndChild = "QH_QUICK_ACCESSIBILITY_END_CHILD";

// Runs only in the child that QuickAccessibility.TheApplicationEndsCleanlyWithNodesStillRead
// starts, whose application goes when its tests are done.
TEST(QuickAccessibilityAtTheEnd, ReadsItemsThatOutliveTheTest) {
    if (qEnvironmentVariableIsEmpty(kEndChild)) GTEST_SKIP() << "runs inside QuickAccessibility.TheApplicationEndsCleanlyWithNodesStillRead";
    platform::QuickAccessibility::install();
    QAccessible::setActive(true);
    // Items still there when the application goes, as the ones of a view whose deletion was
    // only scheduled when the event loop ended: their nodes stay in Qt's cache to its end.
    auto *engine = new QQmlEngine;
    QQmlComponent component(engine);
    component.setData("import QtQuick\nItem { Accessible.role: Accessible.Button; Accessible.name: \"Keep it\" }", QUrl());
    for (int i = 0; i < 64; ++i) {
        auto *item = qobject_cast<QQuickItem *>(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Keep it"));
    }
}

// A person with a screen reader quits: the application goes with nodes of ours in Qt's cache.
TEST(QuickAccessibility, TheApplicationEndsCleanlyWithNodesStillRead) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kEndChild), QStringLiteral("1"));
    env.insert(QStringLiteral("QH_TEST_END_APPLICATION"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuickAccessibilityAtTheEnd.*")});
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the child did not end";
    const std::string said = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(child.exitCode(), 0) << said;
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

} // namespace
