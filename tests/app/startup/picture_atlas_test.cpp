#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>

#include "app/app_entry.h"

namespace {

// The two variables as the test found them, put back after each case.
class PictureAtlas : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            if (qEnvironmentVariableIsSet(kNames[i])) _kept[i] = qgetenv(kNames[i]);
            qunsetenv(kNames[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (_kept[i]) qputenv(kNames[i], *_kept[i]);
            else qunsetenv(kNames[i]);
        }
    }
    static constexpr const char *kNames[2] = {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"};
    std::optional<QByteArray> _kept[2];
};

} // namespace

TEST_F(PictureAtlas, IsSizedOnlyWhenTheEnvironmentNamesNoSize) {
    struct Case {
        const char *width;   // nullptr: not set
        const char *height;
        QByteArray expectedWidth;  // empty: still not set
        QByteArray expectedHeight;
    };
    const Case cases[] = {
        {nullptr, nullptr, "1024", "512"},
        {"4096", nullptr, "4096", ""},
        {nullptr, "256", "", "256"},
        {"2048", "2048", "2048", "2048"},
        {"", nullptr, "", ""},  // set but empty is still the person's choice
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.width ? c.width : "-") << " x " << (c.height ? c.height : "-"));
        qunsetenv(kNames[0]);
        qunsetenv(kNames[1]);
        if (c.width) qputenv(kNames[0], c.width);
        if (c.height) qputenv(kNames[1], c.height);
        qh::sizePictureAtlas();
        qh::sizePictureAtlas();  // a second call changes nothing
        EXPECT_EQ(qgetenv(kNames[0]), c.expectedWidth);
        EXPECT_EQ(qgetenv(kNames[1]), c.expectedHeight);
        EXPECT_EQ(qEnvironmentVariableIsSet(kNames[0]), c.width != nullptr || c.height == nullptr);
        EXPECT_EQ(qEnvironmentVariableIsSet(kNames[1]), c.height != nullptr || c.width == nullptr);
    }
}
