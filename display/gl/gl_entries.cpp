// The GL entries that do more than forward: glGetString and the state queries, the
// extension lookup of eglGetProcAddress with its locking veneers, and the asynchronous
// framebuffer bind.
#include <GLES3/gl3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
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

// The version numbers agree with the version text: 3 and 0 at level 3. A level-2 context
// answers as OpenGL ES 2.0 does, which has no such names; OpenGL ES 1, which has none
// either, is left to the system. True when the level answers `name` itself: *number is
// the value, -1 for a name the level does not know.
bool levelVersionNumber(uint32_t name, int32_t* number) noexcept {
  if (name != GL_MAJOR_VERSION && name != GL_MINOR_VERSION) return false;
  const int32_t level = currentLevel();
  if (level < 2) return false;
  *number = level >= 3 ? (name == GL_MAJOR_VERSION ? 3 : 0) : -1;
  return true;
}

// A name the level does not know, answered as the system answers one: GL_INVALID_ENUM in
// the context's error word (unless an error waits there already), the value untouched.
void unknownName() noexcept {
  constexpr GLenum kNoSuchName = 0;
  GLint scratch = 0;
  glGetIntegerv(kNoSuchName, &scratch);
}

// A state query: the level's version numbers, any other name the system's.
template <class T, void (*System)(GLenum, T*)>
void query(uint32_t name, T* value) noexcept {
  int32_t number = 0;
  if (!levelVersionNumber(name, &number)) return System(name, value);
  if (number < 0) return unknownName();
  // As a boolean, whether the number is not zero (GL_TRUE is 1).
  if (value != nullptr) *value = std::is_same_v<T, GLboolean> ? T(number != 0) : T(number);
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

void qmoGlGetIntegerv(uint32_t name, int32_t* value) noexcept { query<GLint, &glGetIntegerv>(name, value); }
void qmoGlGetInteger64v(uint32_t name, int64_t* value) noexcept { query<GLint64, &glGetInteger64v>(name, value); }
void qmoGlGetFloatv(uint32_t name, float* value) noexcept { query<GLfloat, &glGetFloatv>(name, value); }
void qmoGlGetBooleanv(uint32_t name, uint8_t* value) noexcept { query<GLboolean, &glGetBooleanv>(name, value); }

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
