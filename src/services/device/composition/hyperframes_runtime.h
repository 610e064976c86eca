#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace qh {

// What a local composition render needs on disk from the app's own bundle: the project
// scaffold that the renderer's command line recognises, the local copy of GSAP, and the
// starter blocks. Nothing here touches the network.
class HyperframesRuntime {
public:
    HyperframesRuntime() = delete;

    // The scaffold folder ("hyperframes" in the app's data folder). The first successful call
    // of the process writes the three scaffold files there; later calls answer at once. Throws
    // when a folder or file cannot be written or an asset cannot be read.
    static QCoro::Task<QString> ensureScaffold();
    // True when the project holds a non-empty assets/gsap-3.14.2.min.js, writing the shipped one
    // when needed; false on any failure.
    static QCoro::Task<bool> ensureLocalGsap(QString projectFolder);
    // Installs starter blocks the person has never had and upgrades untouched copies of replaced
    // versions; answers how many were written (0 on any failure). Never throws.
    static QCoro::Task<int> ensureStarterBlocks();

    // The scaffold files, copied into every render project.
    static const QStringList &scaffoldFiles();

    // FNV-1a (32 bits) folding one UTF-16 code unit per step, as 8 lower-case hex digits.
    static QString contentHash(const QString &text);

    // One shipped asset by its path under assets/ ("blocks/library.json"); none when missing.
    using AssetReader = std::function<std::optional<QByteArray>(const QString &name)>;
    static std::optional<QByteArray> _shippedAsset(const QString &name);
    static QCoro::Task<int> _installStarterBlocks(AssetReader assets);

    static constexpr const char *StarterMarker = ".starter-installed.json";
    static constexpr const char *GsapAsset = "hyperframes/gsap-3.14.2.min.js";
};

} // namespace qh
