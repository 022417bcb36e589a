// The plug-in module's global objects live in this one file because their construction order at
// load matters. Nothing else in the file is needed by name, and a static library's object that
// nothing names is dropped by the linker: every processor calls linkModuleGlobals(), so the
// self-registering objects here are always linked.

#include "dsp/FFTFallback.h"
#include "dsp/OouraFFT.h"
#include "effects/AdaptiveOneKnobDeEsserTest.h"
#include "plugin/PluginProcessor.h"

// In load order: the de-esser's self-check joins the framework's test list; then the FFT engines
// register, the fallback before the Ooura engine, so the engine list is complete before anything
// could make a transform.
static tolvo::AdaptiveOneKnobDeEsserTest adaptiveOneKnobDeEsserTest;

namespace
{
zuna::FFT::EngineImpl<zuna::FFTFallback> fallbackFftEngine;
zuna::FFT::EngineImpl<zuna::OouraFFT> oouraFftEngine;
} // namespace

namespace tolvo
{
void linkModuleGlobals() noexcept {}
} // namespace tolvo
