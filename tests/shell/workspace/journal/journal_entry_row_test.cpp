#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "qml_harness.h"

using namespace qh::test;

namespace {

QObject *layerOf(QObject *item) { return item->property("layer").value<QObject *>(); }

// A locked row made on the software renderer never turns its blur layer on: the renderer is
// not known until the row is in a window, and taking that for shaders made every locked row
// bake the blur's shaders (a shader compiler's worth of memory kept) only to drop them.
TEST(JournalEntryRow, ALockedRowOnTheSoftwareRendererVeilsWithoutEverMakingTheBlur) {
    QmlHarness h;
    QQmlComponent component(&h.engine(), QmlHarness::resolve("JournalEntryRow.qml"), QQmlComponent::PreferSynchronous);
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    for (const bool obscured : {true, false}) {
        std::unique_ptr<QObject> row(component.createWithInitialProperties(
            {{"width", 400}, {"entryId", "e1"}, {"title", "Tea"}, {"processing", false}, {"isError", false},
             {"snippet", "Tea at dawn"}, {"time", "08:00"}, {"dayLabel", "Today"}, {"selected", false},
             {"dots", QVariantList{}}, {"hidden", false}, {"obscured", obscured}}));
        ASSERT_NE(row, nullptr) << component.errorString().toStdString();
        auto *snippet = row->findChild<QQuickItem *>("journalRowSnippet");
        ASSERT_NE(snippet, nullptr);
        EXPECT_FALSE(layerOf(snippet)->property("enabled").toBool()) << "obscured " << obscured << ", before a window";

        QQuickWindow window;
        qobject_cast<QQuickItem *>(row.get())->setParentItem(window.contentItem());
        window.resize(400, 120);
        window.show();
        EXPECT_FALSE(layerOf(snippet)->property("enabled").toBool()) << "obscured " << obscured << ", in a window";
        EXPECT_EQ(snippet->property("color").value<QColor>().alpha() == 0, obscured) << "the text itself is not drawn while locked";
    }
}

} // namespace
