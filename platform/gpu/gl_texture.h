#pragma once

#include "platform/gpu/gl.h"

namespace orvane {

// A 2D texture of one level with immutable storage, linear filtering and clamped edges, bound
// to GL_TEXTURE_2D; 0 when the driver refuses it. Needs a current context.
[[nodiscard]] GLuint createTexture2D(GLenum internalFormat, int width, int height);

}  // namespace orvane
