// Private to engine/gfx: the OpenGL 3.3 core entry points this module uses, loaded at run
// time through the context's get-proc-address (EGL or GLFW) into one table per context.
// Only the functions listed here exist for the drawing code; add a line when you need one.
#pragma once
#include <GL/glcorearb.h>

namespace sv::gl {

// The one list from which both the table's members and their loading are made, by passing a
// different macro as X. The first argument is the pointer type from glcorearb.h, the second the
// function's name without its "gl" prefix, which load() puts back: Clear is looked up as
// "glClear". The two must belong together, because load() casts whatever the loader returns to the
// given type and the compiler cannot notice a mismatch. Each entry but the last needs its trailing
// backslash, or the list ends there.
#define SV_GL_FUNCTIONS(X)                                                  \
  X(PFNGLGETSTRINGPROC, GetString)                                          \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                      \
  X(PFNGLGETERRORPROC, GetError)                                            \
  X(PFNGLVIEWPORTPROC, Viewport)                                            \
  X(PFNGLSCISSORPROC, Scissor)                                              \
  X(PFNGLENABLEPROC, Enable)                                                \
  X(PFNGLDISABLEPROC, Disable)                                              \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                        \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                        \
  X(PFNGLCLEARPROC, Clear)                                                  \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                          \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                          \
  X(PFNGLDEPTHRANGEPROC, DepthRange)                                        \
  X(PFNGLCOLORMASKPROC, ColorMask)                                          \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                          \
  X(PFNGLCULLFACEPROC, CullFace)                                            \
  X(PFNGLFRONTFACEPROC, FrontFace)                                          \
  X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                  \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                      \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                        \
  X(PFNGLFINISHPROC, Finish)                                                \
  X(PFNGLFLUSHPROC, Flush)                                                  \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                              \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                        \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                              \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)              \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                              \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                            \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                      \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                            \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                      \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                    \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                      \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                                        \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                      \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                      \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                  \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                        \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                  \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                  \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                        \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                  \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                        \
  X(PFNGLBUFFERDATAPROC, BufferData)                                        \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                  \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                              \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                        \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                              \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)              \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)            \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                      \
  X(PFNGLVERTEXATTRIB2FPROC, VertexAttrib2f)                                \
  X(PFNGLVERTEXATTRIB3FPROC, VertexAttrib3f)                                \
  X(PFNGLCREATESHADERPROC, CreateShader)                                    \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                    \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                  \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                      \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                            \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                    \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                  \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                    \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                      \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                    \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                          \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                  \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                        \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                        \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                          \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                          \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                          \
  X(PFNGLUNIFORM3FPROC, Uniform3f)                                          \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                          \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                        \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                        \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                            \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                            \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                        \
  X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced)                  \
  X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                      \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)

// Every pointer is null until load() has run, and calling a null one is undefined, so load() comes
// before any drawing code gets the table. load() does not stop at a miss: the remaining entries
// are still filled, and the missing ones stay null. With GLFW the context must be current during
// loading. EGL may return a pointer even for a function the context does not support, so a null
// result from load() proves only that each lookup gave something, not that the context has the
// needed version.
struct Functions {
// Turns a list entry into a data member, so X(PFNGLCLEARPROC, Clear) becomes a pointer named Clear
// and gl.Clear(mask) calls through it. The semicolon is part of the macro because the list has no
// separators between its entries. It is undefined again right after use, so that it does not leak
// into the files that include this header, whereas the list itself stays defined for load() in
// gl.cpp.
#define SV_GL_MEMBER(type, name) type name = nullptr;
  // Members appear in list order, so adding, removing or moving an entry changes the layout of the
  // struct, and everything that includes this header has to be rebuilt together. Copying the
  // struct copies plain pointers and loads nothing again; the copy is good only for the context
  // whose loader filled it.
  SV_GL_FUNCTIONS(SV_GL_MEMBER)
#undef SV_GL_MEMBER

  using Proc = void (*)();
  using Loader = Proc (*)(const char* name);
  // Fills every entry; returns the name of the first one the loader does not know, or null.
  const char* load(Loader loader);
};

}  // namespace sv::gl
