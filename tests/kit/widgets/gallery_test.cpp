/*
 * Each test hands one QML page from kit/widgets, with a short tag of its own, to the shared
 * renderGalleryBoth, so what counts as a pass is decided there.
 */
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>

#include "common/app_fonts.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "gallery.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

using namespace qh;

namespace {

} // namespace

TEST(Gallery, SurfaceKit) { test::renderGalleryBoth(test::testQmlPage("kit/widgets", "KitGallery.qml"), "kit"); }
TEST(Gallery, ToastsInputsAndSheets) { test::renderGalleryBoth(test::testQmlPage("kit/widgets", "BaseGallery.qml"), "base"); }
