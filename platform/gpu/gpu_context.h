#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/result.h"

namespace orvane {

// Why no OpenGL 4.3 context could be had.
struct GpuError {
    enum class Kind { noDisplay, noOpenGlApi, noSurfacelessContext, noConfig, noOpenGl43, makeCurrentFailed };
    Kind kind;
    std::string detail;  // what EGL or the driver said

    // One line naming what is missing, e.g. for "effects unavailable: ".
    std::string message() const;
    bool operator==(const GpuError&) const = default;
};

template <>
struct Choice<GpuError::Kind> {
    using K = GpuError::Kind;
    static constexpr std::array<ChoiceCase<K>, 6> cases{{
        {K::noDisplay, "noDisplay"},
        {K::noOpenGlApi, "noOpenGlApi"},
        {K::noSurfacelessContext, "noSurfacelessContext"},
        {K::noConfig, "noConfig"},
        {K::noOpenGl43, "noOpenGl43"},
        {K::makeCurrentFailed, "makeCurrentFailed"},
    }};
};

struct ShaderError {
    enum class Stage { compile, link };
    Stage stage;
    std::string log;  // the driver's info log

    std::string message() const;
    bool operator==(const ShaderError&) const = default;
};

// An OpenGL 4.3 core context without any window or surface: on Mesa's surfaceless EGL
// platform when it exists (headless machines get llvmpipe there), else on the default EGL
// display.
//
// A context is current on at most one thread at a time. `create` leaves it current on the
// calling thread. To move it, call `release()` on the thread that has it, then
// `makeCurrent()` on the new thread; GL calls on a thread where it is not current go nowhere.
class GpuContext {
public:
    [[nodiscard]] static Result<std::unique_ptr<GpuContext>, GpuError> create();
    // Releases the context if it is current on this thread; GL objects made in it go with it.
    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    bool makeCurrent();
    void release();
    bool isCurrent() const;

    // Whether Mesa's surfaceless platform is in use (else the default display).
    bool surfaceless() const { return surfaceless_; }
    const std::string& renderer() const { return renderer_; }
    // True for the renderers that run on the CPU (llvmpipe, softpipe), by their GL_RENDERER.
    static bool softwareRenderer(std::string_view renderer);
    const std::string& version() const { return version_; }

    // Compiles and links one compute shader; needs this context current. The program name is
    // the caller's to delete (glDeleteProgram) while the context is current.
    Result<unsigned, ShaderError> compileCompute(std::string_view source) const;

private:
    GpuContext() = default;

    void* display_ = nullptr;
    void* context_ = nullptr;
    bool surfaceless_ = false;
    std::string renderer_;
    std::string version_;
};

}  // namespace orvane
