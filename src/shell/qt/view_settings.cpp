#include "shell/qt/view_settings.hpp"

#include "shell/qt/page_request_filter.hpp"
#include "shell/qt/qt_text.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvex_lib::shell::qt {

extern const std::string_view frame_seal_source;

namespace {

// Mesa's renderers that run OpenGL on the processor.
constexpr std::array<std::string_view, 3> emulated_gl_renderers{"llvmpipe", "softpipe", "Software Rasterizer"};

bool opengl_is_emulated() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return true;
  const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  const std::string_view name = renderer != nullptr ? renderer : "";
  context.doneCurrent();
  return std::ranges::any_of(emulated_gl_renderers,
                             [name](std::string_view emulated) { return name.find(emulated) != name.npos; });
}

// In the world the page's own scripts run in, in every frame, before them.
QWebEngineScript frame_seal_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("quorvex-frame-seal"));
  script.setSourceCode(to_q(frame_seal_source));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  return script;
}

}  // namespace

void set_up_view_rendering() {
  // Without a GPU (a virtual machine, a remote or headless display) the
  // view's OpenGL path runs a GPU's work on the processor through a shader
  // compiler and keeps its own copies of every frame; the software path
  // draws the same pixels with about 30 MB less and paints sooner. It gives
  // up WebGL and accelerated canvas, which the page does not draw with.
  if (opengl_is_emulated()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void set_up_view_profile(QWebEngineProfile& profile) {
  // Every file of the page comes from memory through the scheme handler,
  // and it reaches nothing else, so no cache on disk. Not NoCache: switching
  // a named profile to it starts clearing the disk cache, and a profile
  // deleted before that clearing has reported back reads its freed cache
  // path (an exit soon after start). The memory cache never holds the
  // scheme handler's answers.
  profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  // The page keeps what it stores in local storage and sets no cookies.
  profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile.setUrlRequestInterceptor(new PageRequestFilter(&profile));
  // Peer connections send past the request filter; see frame_seal.js.
  profile.scripts()->insert(frame_seal_script());
}

void set_up_page_settings(QWebEngineSettings& settings) {
  settings.setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // By default the engine lets local content read file URLs; the page
  // reads neither files nor other origins, whatever the engine counts it as.
  settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // The window shows the program's own icon; the page's would be fetched
  // and decoded for nothing.
  settings.setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  // A link of another scheme (mailto:, smb:) would be handed to the desktop.
  settings.setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

}  // namespace quorvex_lib::shell::qt
