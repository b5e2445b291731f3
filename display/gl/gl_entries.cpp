// The GL entries that do more than forward: glGetString, the extension lookup of
// eglGetProcAddress with its locking veneers, and the asynchronous framebuffer bind.
#include <GLES3/gl3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// The texts made from the system's, one for each distinct text, kept for the life of the
// process so that a pointer handed out never goes stale. Kept by their text: a context
// made later may have its own text where an ended one had another.
std::mutex gTextsMutex;
std::vector<std::unique_ptr<const std::string>> gTexts;

// The kept text head + tail; found without allocating when it is kept already.
const GLubyte* kept(std::string_view head, std::string_view tail = {}) noexcept {
  try {
    std::lock_guard lock(gTextsMutex);
    for (const auto& t : gTexts)
      if (t->size() == head.size() + tail.size() && t->starts_with(head) && t->ends_with(tail))
        return reinterpret_cast<const GLubyte*>(t->c_str());
    gTexts.push_back(std::make_unique<const std::string>(std::string(head).append(tail)));
    return reinterpret_cast<const GLubyte*>(gTexts.back()->c_str());
  } catch (...) {
    return nullptr;
  }
}

// The version number after the prefix, lowered to the cap when it is above it:
// ("OpenGL ES 3.2 Mesa", "OpenGL ES ", 2, 0) gives "OpenGL ES 2.0 Mesa". Minor digits
// keep their count ("GLSL ES 3.20" capped at 1.0 gives "GLSL ES 1.00").
std::string capped(const char* text, const char* prefix, int capMajor, int capMinor) {
  std::string v(text);
  const size_t n = std::strlen(prefix);
  if (v.compare(0, n, prefix) != 0) return v;
  size_t at = n, dot = n;
  int major = 0, minor = 0;
  while (dot < v.size() && v[dot] >= '0' && v[dot] <= '9') major = major * 10 + (v[dot++] - '0');
  if (dot == at || dot >= v.size() || v[dot] != '.') return v;
  size_t end = dot + 1;
  while (end < v.size() && v[end] >= '0' && v[end] <= '9') minor = minor * 10 + (v[end++] - '0');
  const size_t minorDigits = end - dot - 1;
  if (minorDigits == 0 || major < capMajor || (major == capMajor && minor <= capMinor)) return v;
  std::string number = std::to_string(capMajor) + "." + std::to_string(capMinor);
  number.append(minorDigits > 1 ? minorDigits - 1 : 0, '0');
  return v.replace(at, end - at, number);
}

// The API level of the context current on this thread, 0 with none.
int32_t currentLevel() noexcept {
  const quillon::platform::EAGLContext* context = quillon::platform::EAGLContext::currentContext();
  return context != nullptr ? context->API() : 0;
}

// The version texts say the level the program asked for, whatever more the system has:
// a level-2 context says OpenGL ES 2.0 and GLSL ES 1.00, as a device without OpenGL
// ES 3 would; a level-3 one OpenGL ES 3.0 and GLSL ES 3.00, since the 3.1 entries do
// nothing. OpenGL ES 1 has its own texts, which pass as they are.
const GLubyte* versionText(uint32_t name, const GLubyte* text) noexcept {
  const int32_t level = currentLevel();
  if (text == nullptr || level < 2) return text;
  try {
    const char* t = reinterpret_cast<const char*>(text);
    return kept(name == GL_VERSION ? capped(t, "OpenGL ES ", level, 0)
                                   : capped(t, "OpenGL ES GLSL ES ", level == 2 ? 1 : 3, 0));
  } catch (...) {
    return nullptr;
  }
}

qmoGLAsyncWorker gAsync;

}  // namespace

extern "C" {

const uint8_t* qmoGlGetString(uint32_t name) noexcept {
  const GLubyte* text = glGetString(name);
  if (name == GL_EXTENSIONS) {
    return text != nullptr ? kept(reinterpret_cast<const char*>(text), " GL_QMO_async") : nullptr;
  }
  if (name == GL_VERSION || name == GL_SHADING_LANGUAGE_VERSION) return versionText(name, text);
  return text;
}

// The system has no APPLE multisample pair, and would hand out a stand-in that does
// nothing: the storage is the OpenGL ES 3 one, with the same arguments, and the resolve
// a framebuffer blit; a context without them gets single-sample storage and a resolve
// that copies, so that the picture still arrives. The discard takes the pair's read and
// draw targets on every level.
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
      fn = reinterpret_cast<void*>(&quillon::platform::eaglRenderbufferStorageMultisample);
    else if (std::strcmp(name, "glDiscardFramebufferEXT") == 0)
      fn = reinterpret_cast<void*>(&quillon::platform::eaglDiscardFramebuffer);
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
