// The GL entries that do more than forward: glGetString, the extension lookup of
// eglGetProcAddress with its locking veneers, and the asynchronous framebuffer bind.
#include <GLES3/gl3.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/stackswitch/stackswitch.h"
#include "display/gl/gl.h"
#include "display/gl/gl_platform.h"

namespace {

constexpr const char* kExtensionNames[] = {
    "glIsRenderbufferOES", "glBindRenderbufferOES", "glDeleteRenderbuffersOES", "glGenRenderbuffersOES",
    "glRenderbufferStorageOES", "glGetRenderbufferParameterivOES", "glIsFramebufferOES", "glBindFramebufferOES",
    "glDeleteFramebuffersOES", "glGenFramebuffersOES", "glCheckFramebufferStatusOES", "glFramebufferRenderbufferOES",
    "glFramebufferTexture2DOES", "glGetFramebufferAttachmentParameterivOES", "glGenerateMipmapOES",
    "glBindFramebufferAsyncQMO", "glWaitForAsyncCommandCompletionQMO", "glCurrentPaletteMatrixOES",
    "glLoadPaletteFromModelViewMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES", "glMapBufferOES",
    "glUnmapBufferOES", "glGetBufferPointervOES", "glDiscardFramebufferEXT", "glRenderbufferStorageMultisampleAPPLE",
    "glResolveMultisampleFramebufferAPPLE", "glBindVertexArrayOES", "glDeleteVertexArraysOES", "glGenVertexArraysOES",
    "glIsVertexArrayOES"};
static_assert(std::size(kExtensionNames) == 31);

// The texts made from the system's: made once for each system text they come from and
// kept for the life of the process, so that a pointer handed out never goes stale.
struct MadeText {
  const GLubyte* source;
  std::string text;
};
std::mutex gTextsMutex;
std::vector<std::unique_ptr<MadeText>> gTexts;

const GLubyte* madeFrom(const GLubyte* source, std::string (*make)(const char*)) noexcept {
  if (source == nullptr) return nullptr;
  try {
    std::lock_guard lock(gTextsMutex);
    for (const auto& t : gTexts)
      if (t->source == source) return reinterpret_cast<const GLubyte*>(t->text.c_str());
    gTexts.push_back(std::make_unique<MadeText>(MadeText{source, make(reinterpret_cast<const char*>(source))}));
    return reinterpret_cast<const GLubyte*>(gTexts.back()->text.c_str());
  } catch (...) {
    return nullptr;
  }
}

std::string withAsyncExtension(const char* list) { return std::string(list) + " GL_QMO_async"; }

// The OpenGL ES 3.1 entries do nothing here: the version says 3.0 at most.
std::string atMostES30(const char* version) {
  std::string v(version);
  constexpr const char* kPrefix = "OpenGL ES 3.";
  const size_t n = std::strlen(kPrefix);
  if (v.compare(0, n, kPrefix) == 0 && v.size() > n && v[n] > '0' && v[n] <= '9') v[n] = '0';
  return v;
}

qmoGLAsyncWorker gAsync;

}  // namespace

extern "C" {

const uint8_t* qmoGlGetString(uint32_t name) noexcept {
  const GLubyte* text = glGetString(name);
  if (name == GL_EXTENSIONS) return madeFrom(text, &withAsyncExtension);
  if (name == GL_VERSION) return madeFrom(text, &atMostES30);
  return text;
}

// The system has no APPLE multisample pair, and would hand out a stand-in that does
// nothing: the storage is the OpenGL ES 3 one, with the same arguments, and the resolve
// a framebuffer blit.
void* qmoEglGetProcAddress(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  for (const char* known : kExtensionNames) {
    if (std::strcmp(name, known) != 0) continue;
    void* fn = nullptr;
    if (std::strcmp(name, "glBindFramebufferAsyncQMO") == 0)
      fn = reinterpret_cast<void*>(&glBindFramebufferAsyncQMO);
    else if (std::strcmp(name, "glWaitForAsyncCommandCompletionQMO") == 0)
      fn = reinterpret_cast<void*>(&glWaitForAsyncCommandCompletionQMO);
    else if (std::strcmp(name, "glResolveMultisampleFramebufferAPPLE") == 0)
      fn = reinterpret_cast<void*>(&quillon::platform::eaglResolveMultisampleFramebuffer);
    else if (std::strcmp(name, "glRenderbufferStorageMultisampleAPPLE") == 0)
      fn = quillon::platform::eaglGetProcAddress("glRenderbufferStorageMultisample");
    else
      fn = quillon::platform::eaglGetProcAddress(name);
    return fn != nullptr ? qmoStackSwitchGetDynamicCallbackAddr(fn, 8, 0, 0) : nullptr;
  }
  return nullptr;
}

// A context is current on one thread at a time: the bind is made at once on the thread
// that holds it, and the wait only collects it. A second bind collects the first.
void glBindFramebufferAsyncQMO(uint32_t target, uint32_t framebuffer) noexcept {
  if (gAsync.pending != 0) glWaitForAsyncCommandCompletionQMO();
  gAsync.command = 1;
  gAsync.target = target;
  gAsync.framebuffer = framebuffer;
  glBindFramebuffer(target, framebuffer);
  gAsync.pending = 1;
}

void glWaitForAsyncCommandCompletionQMO() noexcept { gAsync.pending = 0; }

void qmoGLEndAsyncWorker() noexcept { gAsync = {}; }

}  // extern "C"
