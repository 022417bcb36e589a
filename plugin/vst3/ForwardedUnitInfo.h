/*
 * Passes every IUnitInfo call unchanged to the framework's unit info, which it holds as one
 * reference and gives back when destroyed. Only derived host-facing objects construct it, since
 * its constructor and destructor are protected. It keeps no state of its own beyond that pointer.
 */
#pragma once

#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

namespace tolvo::vst3
{
// Unit and program list info as the framework gives it, passed on by a host-facing object (JUCE's
// hosting, among others, asks both the component and the controller for it). Takes over the
// caller's reference to the framework's unit info, which may be null: the owner then refuses it.
class ForwardedUnitInfo : public Steinberg::Vst::IUnitInfo
{
public:
    // Each method makes the same call on unitInfo with the same arguments and returns its answer
    // as is. Nothing is cached, so answers follow the framework's units and programs as they are
    // at the time of the call.
    Steinberg::int32 PLUGIN_API getUnitCount() override { return unitInfo->getUnitCount(); }

    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override
    {
        return unitInfo->getUnitInfo (unitIndex, info);
    }

    Steinberg::int32 PLUGIN_API getProgramListCount() override { return unitInfo->getProgramListCount(); }

    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override
    {
        return unitInfo->getProgramListInfo (listIndex, info);
    }

    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramName (listId, programIndex, name);
    }

    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::CString attributeId, Steinberg::Vst::String128 attributeValue) override
    {
        return unitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }

    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex) override
    {
        return unitInfo->hasProgramPitchNames (listId, programIndex);
    }

    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                       Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramPitchName (listId, programIndex, midiPitch, name);
    }

    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return unitInfo->getSelectedUnit(); }
    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID unitId) override { return unitInfo->selectUnit (unitId); }

    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 busIndex,
                                                Steinberg::int32 channel, Steinberg::Vst::UnitID& unitId) override
    {
        return unitInfo->getUnitByBus (type, dir, busIndex, channel, unitId);
    }

    // The host's stream is passed on as given, not read or checked here.
    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                      Steinberg::IBStream* data) override
    {
        return unitInfo->setUnitProgramData (listOrUnitId, programIndex, data);
    }

protected:
    // No addRef is taken: the constructor keeps the reference the caller hands over.
    explicit ForwardedUnitInfo (Steinberg::Vst::IUnitInfo* framework) : unitInfo (framework) {}
    // The reference taken over at construction is given back here, through releaseEach.
    ~ForwardedUnitInfo() { releaseEach ({ unitInfo }); }

    // A copy would hold the same pointer, and both objects would give back the one reference.
    ForwardedUnitInfo (const ForwardedUnitInfo&) = delete;
    ForwardedUnitInfo& operator= (const ForwardedUnitInfo&) = delete;

    // Const, so it stays on the same framework object for the object's whole life.
    Steinberg::Vst::IUnitInfo* const unitInfo;
};
} // namespace tolvo::vst3
