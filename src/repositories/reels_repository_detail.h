#pragma once
#include <QString>
#include <exception>

// What the reels repository's sources share; defined in reels_repository.cpp.
namespace qh::reels_detail {

void repoLog(const QString &line);
QString errorOf(const std::exception &e);

} // namespace qh::reels_detail
