#pragma once
#include <QString>

namespace qh {

// What the phone pages' side menu opens for an entry (by its name, "feed", "musicStudio", …).
class SideMenuRouting {
public:
    SideMenuRouting() = delete;
    // The entry's page; "" for the feed, which is a tab (or the journal in the page's place).
    static QString routeOf(const QString &item);
    // The feed: the phone tab shell's journal tab on the feed, else the journal replaces the
    // page. Any other entry opens its page over this one, fading in.
    static void open(const QString &item);
};

} // namespace qh
