#include "GFXCurve.h"

namespace Orrery {
namespace EngineCore {

GFXCurve::~GFXCurve() = default;

} // namespace EngineCore
} // namespace Orrery
