#include <gtest/gtest.h>

#include <QQmlApplicationEngine>

#include "app/app_entry.h"
#include "platform/channels/messenger.h"
#include "platform/net/picture_cache.h"

using qh::platform::channels::Messenger;

TEST(AppEntry, ShowsTheRootViewOnlyWithTheProcessMessenger) {
    Messenger process;
    {
        Messenger stray;  // newer, so it is the instance: the process's one is not
        QQmlApplicationEngine engine;
        EXPECT_FALSE(qh::runApp(engine, process));
        EXPECT_TRUE(engine.rootObjects().isEmpty());
    }
    QQmlApplicationEngine engine;
    ASSERT_TRUE(qh::runApp(engine, process));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    EXPECT_EQ(engine.rootObjects().first()->objectName(), QStringLiteral("rootWindow"));
    // The views' pictures land in the disk cache other code reads them from.
    EXPECT_EQ(engine.networkAccessManagerFactory(), &qh::platform::net::PictureCache::qmlFactory());
}
