#include <gtest/gtest.h>

#include <QByteArray>
#include <array>
#include <optional>

#include "app/app_entry.h"

namespace {

// Variables as the test found them, put back after each case.
template <std::size_t N>
class KeptVariables : public ::testing::Test {
protected:
    explicit KeptVariables(std::array<const char *, N> names) : kNames(names) {}
    void SetUp() override {
        for (std::size_t i = 0; i < N; ++i) {
            if (qEnvironmentVariableIsSet(kNames[i])) _kept[i] = qgetenv(kNames[i]);
            qunsetenv(kNames[i]);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < N; ++i) {
            if (_kept[i]) qputenv(kNames[i], *_kept[i]);
            else qunsetenv(kNames[i]);
        }
    }
    const std::array<const char *, N> kNames;
    std::optional<QByteArray> _kept[N];
};

class PictureAtlas : public KeptVariables<2> {
protected:
    PictureAtlas() : KeptVariables({"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {}
};

class WindowBuffers : public KeptVariables<2> {
protected:
    WindowBuffers() : KeptVariables({"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"}) {}
};

// The driver started ahead reads the environment on its worker, so all four are set before.
class DriverAhead : public KeptVariables<4> {
protected:
    DriverAhead()
        : KeptVariables({"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT", "QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"}) {}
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

// Qt reads the two together: the depth variable also switches the renderer off depth sorting,
// so one without the other is left exactly as the person set it.
TEST_F(WindowBuffers, AreLeftOutOnlyWhenTheEnvironmentSaysNothing) {
    struct Case {
        const char *depth;  // nullptr: not set
        const char *stencil;
        const char *expectedDepth;  // nullptr: still not set
        const char *expectedStencil;
    };
    const Case cases[] = {
        {nullptr, nullptr, "1", "1"},
        {"1", nullptr, "1", nullptr},
        {nullptr, "1", nullptr, "1"},
        {"", nullptr, "", nullptr},  // set but empty keeps the depth buffer: still the person's choice
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.depth ? c.depth : "-") << " / " << (c.stencil ? c.stencil : "-"));
        qunsetenv(kNames[0]);
        qunsetenv(kNames[1]);
        if (c.depth) qputenv(kNames[0], c.depth);
        if (c.stencil) qputenv(kNames[1], c.stencil);
        qh::leaveOutDepthAndStencil();
        qh::leaveOutDepthAndStencil();  // a second call changes nothing
        EXPECT_EQ(qEnvironmentVariableIsSet(kNames[0]), c.expectedDepth != nullptr);
        EXPECT_EQ(qEnvironmentVariableIsSet(kNames[1]), c.expectedStencil != nullptr);
        if (c.expectedDepth) EXPECT_EQ(qgetenv(kNames[0]), QByteArray(c.expectedDepth));
        if (c.expectedStencil) EXPECT_EQ(qgetenv(kNames[1]), QByteArray(c.expectedStencil));
    }
}

TEST_F(DriverAhead, SetsTheRenderersEnvironmentFirstAndLoadsOnce) {
    (void)qh::loadGraphicsDriverAhead();
    EXPECT_EQ(qgetenv(kNames[0]), QByteArray("1024"));
    EXPECT_EQ(qgetenv(kNames[1]), QByteArray("512"));
    EXPECT_EQ(qgetenv(kNames[2]), QByteArray("1"));
    EXPECT_EQ(qgetenv(kNames[3]), QByteArray("1"));
    // A second load would ask the display for its driver while the first still does.
    EXPECT_FALSE(qh::loadGraphicsDriverAhead());
}
