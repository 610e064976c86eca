#pragma once
// Heavy headers that nearly every file of the project includes.
#include <QtCore/QtCore>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlregistration.h>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <qcorotask.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
// Instances every file would make (clang only: g++ makes a header's instances again at the end
// of every file that includes it).
#if defined(__clang__)
#include "pch_instances.h"
#endif
