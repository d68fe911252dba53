/*
 * Checks that a GPU context can compile and run a compute shader, report a compile error, move
 * between threads and explain a driver that is too old. One small kernel serves as the proof of a
 * working context: a helper uploads a buffer, dispatches, waits and reads back, and the result is
 * compared with values computed on the CPU. The helper needs the context to be current on the
 * calling thread, so the thread test pairs each release with a makeCurrent on the other side.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {
namespace {

// The text starts right after the opening parenthesis because #version must come before everything
// but blanks and comments. std430 packs the uints 4 bytes apart, matching a std::vector of
// std::uint32_t.
constexpr const char* kDoubleIndex = R"(#version 430
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    values[i] = i * 2u;
}
)";

// Runs the kernel over 64 uints (four groups of 16) and reads them back.
std::vector<std::uint32_t> runDoubleIndex(const GpuContext& gpu) {
    auto program = gpu.compileCompute(kDoubleIndex);
    EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message());
    // An empty result cannot equal the 64 expected values, so the caller's comparison fails too.
    if (!program) return {};

    // The fill is a value the kernel cannot produce, as its largest result is 63 * 2 = 126; an
    // element that was not written therefore stands out.
    std::vector<std::uint32_t> values(64, 0xFFFFFFFFu);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(values.size() * 4), values.data(),
                 GL_DYNAMIC_READ);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    glUseProgram(*program);
    glDispatchCompute(4, 1, 1);
    // Shader writes to a storage buffer are not ordered with later buffer reads by themselves;
    // this bit makes them visible to glGetBufferSubData.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Waits up to 10 seconds, given in nanoseconds. The flush flag sends the fence to the GPU; an
    // unflushed fence might never signal.
    const GLenum waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
    EXPECT_TRUE(waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED);
    glDeleteSync(fence);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(values.size() * 4),
                       values.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Unbound first, because deleting a program still in use only marks it for deletion.
    glUseProgram(0);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(*program);
    return values;
}

std::vector<std::uint32_t> expectedDoubles() {
    std::vector<std::uint32_t> v(64);
    for (std::uint32_t i = 0; i < 64; ++i) v[i] = i * 2;
    return v;
}

TEST(GpuContextTest, DispatchesAComputeKernelAndReadsTheResultBack) {
    auto gpu = GpuContext::create();
    ASSERT_TRUE(gpu.ok()) << gpu.error().message();
    EXPECT_TRUE((*gpu)->isCurrent());
    EXPECT_THAT((*gpu)->version(), ::testing::Not(::testing::IsEmpty()));
    EXPECT_EQ(runDoubleIndex(**gpu), expectedDoubles());
}

TEST(GpuContextTest, SyntaxErrorComesBackWithTheDriversLog) {
    auto gpu = GpuContext::create();
    ASSERT_TRUE(gpu.ok()) << gpu.error().message();
    auto program =
        (*gpu)->compileCompute("#version 430\nlayout(local_size_x = 1) in;\nvoid main() { oops }\n");
    ASSERT_FALSE(program.ok());
    EXPECT_EQ(program.error().stage, ShaderError::Stage::compile);
    EXPECT_THAT(program.error().log, ::testing::HasSubstr("error"));
    EXPECT_THAT(program.error().message(), ::testing::StartsWith("compute shader does not compile: "));
}

TEST(GpuContextTest, MovesToAnotherThreadByReleaseAndMakeCurrent) {
    auto created = GpuContext::create();
    ASSERT_TRUE(created.ok()) << created.error().message();
    GpuContext& gpu = **created;
    // A context can be current on only one thread at a time, so this one must let go before the
    // worker can take it.
    gpu.release();
    EXPECT_FALSE(gpu.isCurrent());
    EXPECT_FALSE(gpu.compileCompute(kDoubleIndex).ok());  // not current here any more

    std::vector<std::uint32_t> fromWorker;
    std::thread worker([&] {
        // A failed ASSERT leaves only this lambda; `fromWorker` then stays empty and the
        // comparison after the join fails.
        ASSERT_TRUE(gpu.makeCurrent());
        fromWorker = runDoubleIndex(gpu);
        // Without this release the main thread could not take the context back below.
        gpu.release();
    });
    worker.join();
    EXPECT_EQ(fromWorker, expectedDoubles());

    ASSERT_TRUE(gpu.makeCurrent());
    EXPECT_EQ(runDoubleIndex(gpu), expectedDoubles());
}

TEST(GpuContextTest, NamesTheMissingVersionWhenTheDriverStopsBelow43) {
    // This style runs the test binary again for the child instead of only forking, so the override
    // is set before that process has created a context. Exit code 0 would mean that a context was
    // created, and the expected code 2 turns that into a failure.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process whose driver claims OpenGL 3.3 at most.
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
            auto gpu = GpuContext::create();
            if (gpu.ok()) std::_Exit(0);
            std::fprintf(stderr, "%s|%s\n", std::string(toString(gpu.error().kind)).c_str(),
                         gpu.error().message().c_str());
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(2),
        "noOpenGl43\\|OpenGL 4\\.3 core profile \\(compute shaders\\) is not available");
}

}  // namespace
}  // namespace orvane
