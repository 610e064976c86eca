#pragma once
#include <QtGlobal>
#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;

namespace qh {
namespace platform::channels {
class Messenger;
}

// The one entry of the App library: registers the QML module, runs start-up and shows the
// root view in the engine the executable made. The messenger is the executable's, with its
// native handlers already registered; App talks to the executable only through it.
// Returns false when the root view failed to load.
Q_DECL_EXPORT bool runApp(QQmlApplicationEngine &engine, platform::channels::Messenger &messenger);

// The end of the app once its loop is over: the engine goes with every QML object, while the
// channels and the services they use are still there, and so do the rows its lists let go.
Q_DECL_EXPORT void endEngine(std::unique_ptr<QQmlApplicationEngine> &engine);

// Registers the embedded faces, once; text made before is laid out again in them. Before the
// first page that shows text (the theme's family is named before the main view loads).
Q_DECL_EXPORT void setUpFonts();

// Starts loading the graphics driver on a worker, once, when the windows will draw through
// OpenGL, after setting the renderer's environment (sizePictureAtlas, leaveOutDepthAndStencil).
// Called as early as the application exists; until runApp makes its first window, nothing on
// the calling thread may ask for OpenGL (the platform's GL layer is set up by the worker).
// Returns whether a load was started.
Q_DECL_EXPORT bool loadGraphicsDriverAhead();

// Starts reading a returning person's workspace views (its chrome and the page it opens on) on
// the engine's loader thread, so they are compiled by the time the first frames make them.
void readWorkspaceAhead(QQmlEngine &engine);

// Gives the scene graph's shared picture atlas 1024 × 512 pixels instead of 2048 × 1024, unless
// the environment already sizes it. Called before the first window renders.
Q_DECL_EXPORT void sizePictureAtlas();

// Leaves the windows without depth and stencil buffers, unless the environment already says
// whether to have them. Called before the first window is made.
Q_DECL_EXPORT void leaveOutDepthAndStencil();

} // namespace qh
