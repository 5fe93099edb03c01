/*
 * Keeps the installed provider in one file-local pointer, null until the first Install; a later
 * call simply replaces it.
 */
#include "GLESSurfaceProvider.h"

namespace Orrery {
namespace EngineCore {

namespace {
GLESSurfaceProvider* s_installed = nullptr;
} // namespace

void GLESSurfaceProvider::Install(GLESSurfaceProvider* provider) { s_installed = provider; }

GLESSurfaceProvider* GLESSurfaceProvider::GetInstalled() { return s_installed; }

} // namespace EngineCore
} // namespace Orrery
