#pragma once

// OpenGL core entry points, called directly: GLVND's libOpenGL (OpenGL::OpenGL) exports every
// core function and dispatches to the context made current through EGL, so nothing needs
// loading by hand. Do not mix with <GL/gl.h> or Qt's OpenGL headers in one file.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
