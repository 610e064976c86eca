#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/os/free_memory.h"

using namespace qh::platform;

namespace {

// Resident anonymous KiB of this process.
long residentAnonymousKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Freed blocks with a live one after each: the heap cannot shrink from its top, so the pages
// stay resident until they are handed back.
TEST(FreeHeapPages, HolesBetweenLiveBlocksLeaveAndTheLiveBlocksStayIntact) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator holds freed blocks back and has no heap to trim";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator holds freed blocks back and has no heap to trim";
#endif
#endif
    constexpr int Blocks = 1536;
    constexpr size_t HoleSize = 40 * 1024;  // under the allocator's own threshold for a mapping
    std::vector<char *> holes;
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < Blocks; ++i) {
        holes.push_back(new char[HoleSize]);
        std::memset(holes.back(), 0x5a, HoleSize);
        kept.emplace_back(new char[64]);
        std::memset(kept.back().get(), i & 0xff, 64);
    }
    for (char *h : holes) delete[] h;
    const long before = residentAnonymousKiB();
    ASSERT_GT(before, 0);

    returnFreeHeapPages();

    const long after = residentAnonymousKiB();
    // 60 MiB were freed; at least half must leave whatever else the process holds.
    EXPECT_LT(after, before - 30 * 1024) << "before " << before << " KiB, after " << after << " KiB";
    for (int i = 0; i < Blocks; ++i)
        for (int b = 0; b < 64; ++b) ASSERT_EQ(static_cast<unsigned char>(kept[i][b]), i & 0xff) << "block " << i;
}

} // namespace
