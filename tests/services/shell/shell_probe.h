#pragma once
#include <QSet>
#include <memory>

#include "services/device/files/path_probe.h"

// A probe for /Users/me with the workspace /Users/me/Quarnhold; existing and made-here paths
// are whatever the test puts in the sets.
struct ShellProbe {
    std::shared_ptr<QSet<QString>> existing = std::make_shared<QSet<QString>>();
    std::shared_ptr<QSet<QString>> made = std::make_shared<QSet<QString>>();

    qh::PathProbe probe(const QString &home = QStringLiteral("/Users/me")) const {
        qh::PathProbe p = qh::PathProbe::forFolders(home, home.isEmpty() ? QString() : home + QStringLiteral("/Documents"),
                                                    home.isEmpty() ? QString() : home + QStringLiteral("/Desktop"),
                                                    home.isEmpty() ? QString() : home + QStringLiteral("/Downloads"));
        auto e = existing;
        auto m = made;
        p.exists = [e](const QString &path) { return e->contains(path); };
        p.madeHere = [m](const QString &path) { return m->contains(path); };
        return p;
    }
};

inline const QString kWorkspace = QStringLiteral("/Users/me/Quarnhold");
