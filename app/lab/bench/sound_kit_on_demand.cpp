// The reference kit's General MIDI player and speech engine, and the sound servers and
// libraries they bring, are opened when the kit first plays or speaks, not at start: the
// program's functions below forward to them.
#include <espeak-ng/speak_lib.h>
#include <fluidsynth.h>

#include "platform/media/on_demand_library.h"

namespace orvane::on_demand {

// The value returned for an espeak_ERROR function when the library cannot be used. A zero value of
// this type is EE_OK, which callers would take for success. The specialisation has to stand before
// the forwards below, because a template must be specialised before its first use.
template <>
espeak_ERROR unavailable<espeak_ERROR>() {
    return EE_INTERNAL_ERROR;
}

}  // namespace orvane::on_demand

namespace {

// FluidSynth 2.2 and later carry the third interface; espeak-ng has had one.
orvane::OnDemandLibrary& fluidsynth() {
    // A function-local static is built on the first call and only once, even with several threads,
    // so the FluidSynth forwards below share one library object. The text is the description of
    // what the library is for.
    static orvane::OnDemandLibrary library("libfluidsynth.so.3", "reference instruments (FluidSynth)");
    return library;
}

orvane::OnDemandLibrary& espeak() {
    // Shared by the espeak-ng forwards in the same way. The number in the file name selects the
    // binary interface, which has to agree with the included header.
    static orvane::OnDemandLibrary library("libespeak-ng.so.1", "reference speech (espeak-ng)");
    return library;
}

}  // namespace

// Each entry gives the library, the return type, the function's name, its parameters and the same
// parameters as bare arguments; types and order must match the library's header. The _OR form also
// names the result to return when the library is unavailable. It serves the functions that return
// a plain int, where 0 would mislead: FLUID_OK is 0, so a failed note or bank load would look like
// success. A library function that the program starts to call needs an entry of its own here.
ORVANE_FORWARD(fluidsynth(), void, delete_fluid_settings, (fluid_settings_t * settings), (settings))
ORVANE_FORWARD(fluidsynth(), void, delete_fluid_synth, (fluid_synth_t * synth), (synth))
ORVANE_FORWARD_OR(espeak(), EE_INTERNAL_ERROR, int, espeak_Initialize,
                  (espeak_AUDIO_OUTPUT output, int buflength, const char* path, int options),
                  (output, buflength, path, options))
ORVANE_FORWARD(espeak(), void, espeak_SetSynthCallback, (t_espeak_callback * SynthCallback), (SynthCallback))
ORVANE_FORWARD(espeak(), espeak_ERROR, espeak_SetVoiceByName, (const char* name), (name))
ORVANE_FORWARD(espeak(), espeak_ERROR, espeak_Synth,
               (const void* text, size_t size, unsigned int position, espeak_POSITION_TYPE position_type,
                unsigned int end_position, unsigned int flags, unsigned int* unique_identifier,
                void* user_data),
               (text, size, position, position_type, end_position, flags, unique_identifier, user_data))
ORVANE_FORWARD(fluidsynth(), fluid_log_function_t, fluid_set_log_function,
               (int level, fluid_log_function_t fun, void* data), (level, fun, data))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_settings_setnum,
                  (fluid_settings_t * settings, const char* name, double val), (settings, name, val))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_noteoff,
                  (fluid_synth_t * synth, int chan, int key), (synth, chan, key))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_noteon,
                  (fluid_synth_t * synth, int chan, int key, int vel), (synth, chan, key, vel))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_program_select,
                  (fluid_synth_t * synth, int chan, int sfont_id, int bank_num, int preset_num),
                  (synth, chan, sfont_id, bank_num, preset_num))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_set_channel_type,
                  (fluid_synth_t * synth, int chan, int type), (synth, chan, type))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_sfload,
                  (fluid_synth_t * synth, const char* filename, int reset_presets),
                  (synth, filename, reset_presets))
ORVANE_FORWARD_OR(fluidsynth(), FLUID_FAILED, int, fluid_synth_write_float,
                  (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff,
                   int rincr),
                  (synth, len, lout, loff, lincr, rout, roff, rincr))
ORVANE_FORWARD(fluidsynth(), fluid_settings_t*, new_fluid_settings, (), ())
ORVANE_FORWARD(fluidsynth(), fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings))
