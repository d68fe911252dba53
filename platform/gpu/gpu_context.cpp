/*
 * Opens an EGL display, makes a desktop OpenGL 4.3 core context on it without a surface, and
 * compiles compute shaders there. `create` goes through display, API, extensions, configuration
 * and context in that order, and the first step that fails becomes a `GpuError` of its own kind.
 * The helpers that read GL strings and logs need a context current on the calling thread, which is
 * why `compileCompute` checks for that before it touches GL.
 */
#include "platform/gpu/gpu_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gpu/gl.h"

namespace orvane {

namespace {

// A code outside the list comes out as its decimal number.
std::string eglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
    }
    return "EGL error " + std::to_string(e);
}

// `eglGetError` reports the latest EGL call on this thread and resets the error, so this must run
// before any other EGL call.
std::string lastEglError(const char* call) {
    return std::string(call) + " failed (" + eglErrorName(eglGetError()) + ")";
}

// Compares whole words between spaces: a plain search for EGL_KHR_image would also match inside
// EGL_KHR_image_base. A null list counts as empty.
bool hasExtension(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) return true;
        // No space left means this was the last word; `substr` took it up to the end.
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

std::string glString(GLenum name) {
    // GL gives null when it cannot answer, and a `std::string` must not be built from null.
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

// What the driver offers when it refuses 4.3 core, for the error text.
std::string offeredVersion(EGLDisplay display, EGLConfig config) {
    // Null attributes ask for no particular version, so the driver picks its default.
    EGLContext probe = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (probe == EGL_NO_CONTEXT) return {};
    std::string v;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, probe)) {
        v = glString(GL_VERSION);
        // A context that is still current would outlive `eglDestroyContext`, so it is unbound
        // first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, probe);
    return v;
}

// When both choices fail, `display` stays `EGL_NO_DISPLAY` and `tried` holds both reasons, joined
// by a semicolon.
struct OpenedDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfaceless = false;
    std::string tried;  // why earlier choices failed
};

OpenedDisplay openDisplay() {
    OpenedDisplay out;
    EGLint major = 0, minor = 0;
    // Asking without a display lists the client extensions; null, where EGL has no such list,
    // leads to the default display.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(client, "EGL_MESA_platform_surfaceless") &&
        hasExtension(client, "EGL_EXT_platform_base")) {
        // An extension function need not be exported by the EGL library, so its address is fetched
        // at run time.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = getPlatformDisplay
                           ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                           : EGL_NO_DISPLAY;
        if (d == EGL_NO_DISPLAY) {
            out.tried = "surfaceless platform: " + lastEglError("eglGetPlatformDisplayEXT");
        } else if (!eglInitialize(d, &major, &minor)) {
            out.tried = "surfaceless platform: " + lastEglError("eglInitialize");
        } else {
            out.display = d;
            out.surfaceless = true;
            return out;
        }
    } else {
        out.tried = "surfaceless platform: EGL_MESA_platform_surfaceless missing";
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY) {
        out.tried += "; default display: " + lastEglError("eglGetDisplay");
    } else if (!eglInitialize(d, &major, &minor)) {
        out.tried += "; default display: " + lastEglError("eglInitialize");
    } else {
        out.display = d;
    }
    return out;
}

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the closing zero and is 0 when there is no log; one zero byte
    // at least keeps `data()` a valid empty string.
    std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

// Link errors are kept on the program, not on the shader, so they need queries of their own.
std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

}  // namespace

bool GpuContext::softwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    // The cast to `unsigned char` matters: `tolower` is undefined for negative values, which a
    // plain `char` above 127 can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos;
}

// The detail follows a colon when there is one, as in "the OpenGL context cannot be made current:
// eglMakeCurrent failed (EGL_BAD_ACCESS)". A new kind needs its own case here, or its message
// lacks the first part.
std::string GpuError::message() const {
    std::string m;
    switch (kind) {
        case Kind::noDisplay:
            m = "no EGL display could be opened";
            break;
        case Kind::noOpenGlApi:
            m = "EGL cannot bind the desktop OpenGL API";
            break;
        case Kind::noSurfacelessContext:
            m = "EGL_KHR_surfaceless_context is missing (needed for a context without a window)";
            break;
        case Kind::noConfig:
            m = "no EGL configuration supports desktop OpenGL";
            break;
        case Kind::noOpenGl43:
            m = "OpenGL 4.3 core profile (compute shaders) is not available";
            break;
        case Kind::makeCurrentFailed:
            m = "the OpenGL context cannot be made current";
            break;
    }
    return detail.empty() ? m : m + ": " + detail;
}

std::string ShaderError::message() const {
    return std::string(stage == Stage::compile ? "compute shader does not compile: "
                                               : "compute shader does not link: ") +
           log;
}

Result<std::unique_ptr<GpuContext>, GpuError> GpuContext::create() {
    OpenedDisplay opened = openDisplay();
    if (opened.display == EGL_NO_DISPLAY) return fail(GpuError{GpuError::Kind::noDisplay, opened.tried});
    EGLDisplay display = opened.display;

    // Must come before any context is made: `eglCreateContext` creates one for the API bound on
    // this thread.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail(GpuError{GpuError::Kind::noOpenGlApi, lastEglError("eglBindAPI")});

    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Every `eglMakeCurrent` here passes `EGL_NO_SURFACE`, which a display accepts only with this
    // extension.
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context"))
        return fail(GpuError{GpuError::Kind::noSurfacelessContext, {}});

    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With this extension a context needs no configuration, so `config` stays `EGL_NO_CONFIG_KHR`
    // and the search is skipped.
    if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
        // Surface type 0 matches every configuration: no surface is ever made.
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLint count = 0;
        // The call can succeed and still match nothing, so the count is tested too.
        if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1)
            return fail(GpuError{GpuError::Kind::noConfig, {}});
    }

    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        // Taken before `offeredVersion` runs, whose own EGL calls would replace the error.
        std::string detail = lastEglError("eglCreateContext");
        if (auto offered = offeredVersion(display, config); !offered.empty())
            detail += "; the driver offers OpenGL " + offered;
        return fail(GpuError{GpuError::Kind::noOpenGl43, detail});
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::string detail = lastEglError("eglMakeCurrent");
        // No `GpuContext` owns the context yet, so it is destroyed by hand.
        eglDestroyContext(display, context);
        return fail(GpuError{GpuError::Kind::makeCurrentFailed, detail});
    }

    // From here on the destructor releases and destroys the context, also on the failing return
    // below. The constructor is private, which rules out `make_unique`.
    std::unique_ptr<GpuContext> gpu(new GpuContext());
    gpu->display_ = display;
    gpu->context_ = context;
    gpu->surfaceless_ = opened.surfaceless;
    // Both strings are copied while the context is current, so `renderer()` and `version()` need
    // no GL call later.
    gpu->renderer_ = glString(GL_RENDERER);
    gpu->version_ = glString(GL_VERSION);

    // A driver may hand out a lower version than asked for; compute needs 4.3.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // 3.3 fails on the major number and 4.2 on the minor, while 4.3 and 4.6 pass.
    if (major < 4 || (major == 4 && minor < 3))
        return fail(GpuError{GpuError::Kind::noOpenGl43, "the context offers OpenGL " + gpu->version_});
    return gpu;
}

GpuContext::~GpuContext() {
    if (!context_) return;
    // Only this thread's binding can be undone here; a context current on another thread lives on
    // until that thread lets it go.
    if (isCurrent()) release();
    eglDestroyContext(display_, context_);
    // The display stays initialised: EGL displays are shared process-wide, and terminating
    // one would pull it from under any other context on it.
}

// EGL keeps the current context per thread and per client API, and a new thread starts on
// OpenGL ES; every call below names desktop OpenGL first.
bool GpuContext::makeCurrent() {
    eglBindAPI(EGL_OPENGL_API);
    // Fails while the context is current on another thread, and replaces another desktop OpenGL
    // context current on this one.
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

void GpuContext::release() {
    // Tested first so that a different context current on this thread stays bound.
    if (isCurrent()) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GpuContext::isCurrent() const {
    eglBindAPI(EGL_OPENGL_API);
    // `EGL_NO_CONTEXT` is null as well, so without the first test a null `context_` would seem
    // current on a thread that has none.
    return context_ && eglGetCurrentContext() == context_;
}

Result<unsigned, ShaderError> GpuContext::compileCompute(std::string_view source) const {
    if (!isCurrent()) return fail(ShaderError{ShaderError::Stage::compile, "the GPU context is not current"});
    // GL takes the length as a signed 32-bit number, so a longer source would not survive the cast
    // below.
    if (source.size() > static_cast<std::size_t>(INT_MAX))
        return fail(ShaderError{ShaderError::Stage::compile, "source too long"});

    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    const char* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    // The length is passed along because a `string_view` need not end in a zero byte.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log belongs to the shader and must be read before the shader is deleted.
        std::string log = shaderLog(shader);
        glDeleteShader(shader);
        return fail(ShaderError{ShaderError::Stage::compile, log});
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // A linked program keeps its own code. The shader is detached first because deleting an
    // attached one only marks it, and this happens before the link status is read so that both
    // outcomes free it.
    glDetachShader(program, shader);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::string log = programLog(program);
        glDeleteProgram(program);
        return fail(ShaderError{ShaderError::Stage::link, log});
    }
    return program;
}

}  // namespace orvane
