#pragma once

// The opaque handles through which a host hands its device and OpenGL contexts to the renderer.
//
// HDC is the device-context handle of the text library (platform/text), declared here the same
// way its own header declares it, so exported headers name it without including that library. On
// this platform the host has no window device context: it passes null or a context of the text
// library; the renderer only derives its own memory context from it.
//
// HGLRC carries the host's OpenGL rendering context: with the headless EGL fixture it is the
// EGLContext (itself a void pointer), converted with static_cast. The renderer only stores it.

namespace Gdi {
struct OpaqueDeviceContext;
struct OpaqueFont;
struct TEXTMETRICW;
using HDC = OpaqueDeviceContext*;
using HFONT = OpaqueFont*;
} // namespace Gdi

namespace Marvane::Tessaline::SDK::Engine {

using HDC = Gdi::HDC;

struct OpaqueRenderingContext;
using HGLRC = OpaqueRenderingContext*;

} // namespace Marvane::Tessaline::SDK::Engine
