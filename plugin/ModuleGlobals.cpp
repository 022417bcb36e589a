// The plug-in module's global objects live in this one file because their construction order at
// load matters, and because this file is always linked (the parameter layout and the editor need
// the delay note names), so the self-registering objects here can never be dropped by the linker.

#include "dsp/FFTFallback.h"
#include "dsp/OouraFFT.h"
#include "effects/AdaptiveOneKnobDeEsserTest.h"
#include "plugin/Parameters.h"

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
const char* const delayNoteNames[numDelayNotes] = {
    "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4",
    "1/4D",  "1/2T", "1/2",   "1/2D",  "1/1T", "1/1",   "1/1D", "2/1T", "2/1", "2/1D"
};
} // namespace tolvo
