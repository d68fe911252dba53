// The sound server's client library, and the codecs and libraries it brings, are opened when
// the program first talks to the sound server, not at start: the program's functions below
// forward to it.
#include <pulse/pulseaudio.h>

#include <cstddef>

#include "platform/media/on_demand_library.h"

namespace {

// Gives the forwarding lines below one shared library object. It is reached through a function
// rather than a namespace-scope variable, so it exists by the time pulse() returns, even if a
// static initialiser in another source file is what leads here first. With a plain global, the
// order of initialisation between source files would decide whether the object had been built yet.
orvane::OnDemandLibrary& pulse() {
    // A function-local static is built on the first call, and the language makes that construction
    // thread-safe, so two threads making their first sound call together still end up with one
    // object. The name carries the major version of the library's binary interface, the 0 at the
    // end. It has to stay in step with the PulseAudio header included above, because the
    // signatures below come from that header. The unversioned name, libpulse.so, is usually
    // installed with development packages and may be absent on a user's machine. The second string
    // is wording for people, not something to look up.
    static orvane::OnDemandLibrary library("libpulse.so.0", "sound input and output (PulseAudio)");
    // Hands out a reference, so the forwards share this object and whatever it holds. A copy for
    // each function would split that state.
    return library;
}

}  // namespace

// The second argument of ORVANE_FORWARD_OR stands in for a result and follows the convention of
// the function it belongs to. Calls that return a negative code on error get -PA_ERR_NOTSUPPORTED,
// while pa_context_errno reports positive codes and so gets it without the minus. State getters
// give the FAILED state, size queries give (size_t)-1, PulseAudio's own error value there, and
// pa_sample_spec_valid gives 0, meaning not valid. Void functions, and those returning pointers
// other than pa_strerror, name no value. A new entry needs the header's exact signature and its
// arguments in the same order.
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_context_connect,
                  (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
                  (c, server, flags, api))
ORVANE_FORWARD(pulse(), void, pa_context_disconnect, (pa_context * c), (c))
ORVANE_FORWARD_OR(pulse(), PA_ERR_NOTSUPPORTED, int, pa_context_errno, (const pa_context* c), (c))
ORVANE_FORWARD(pulse(), pa_operation*, pa_context_get_server_info,
               (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata))
ORVANE_FORWARD(pulse(), pa_operation*, pa_context_get_sink_info_list,
               (pa_context * c, pa_sink_info_cb_t cb, void* userdata), (c, cb, userdata))
ORVANE_FORWARD(pulse(), pa_operation*, pa_context_get_source_info_list,
               (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata))
ORVANE_FORWARD_OR(pulse(), PA_CONTEXT_FAILED, pa_context_state_t, pa_context_get_state, (const pa_context* c),
                  (c))
ORVANE_FORWARD(pulse(), pa_context*, pa_context_new, (pa_mainloop_api * mainloop, const char* name),
               (mainloop, name))
ORVANE_FORWARD(pulse(), void, pa_context_set_state_callback,
               (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
ORVANE_FORWARD(pulse(), void, pa_context_set_subscribe_callback,
               (pa_context * c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata))
ORVANE_FORWARD(pulse(), pa_operation*, pa_context_subscribe,
               (pa_context * c, pa_subscription_mask_t m, pa_context_success_cb_t cb, void* userdata),
               (c, m, cb, userdata))
ORVANE_FORWARD(pulse(), void, pa_context_unref, (pa_context * c), (c))
ORVANE_FORWARD(pulse(), struct timeval*, pa_gettimeofday, (struct timeval * tv), (tv))
ORVANE_FORWARD(pulse(), void, pa_operation_unref, (pa_operation * o), (o))
ORVANE_FORWARD(pulse(), const char*, pa_proplist_gets, (const pa_proplist* p, const char* key), (p, key))
ORVANE_FORWARD_OR(pulse(), 0, int, pa_sample_spec_valid, (const pa_sample_spec* spec), (spec))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_connect_playback,
                  (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags,
                   const pa_cvolume* volume, pa_stream* sync_stream),
                  (s, dev, attr, flags, volume, sync_stream))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_connect_record,
                  (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags),
                  (s, dev, attr, flags))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_disconnect, (pa_stream * s), (s))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_drop, (pa_stream * p), (p))
ORVANE_FORWARD(pulse(), pa_context*, pa_stream_get_context, (const pa_stream* p), (p))
ORVANE_FORWARD_OR(pulse(), PA_STREAM_FAILED, pa_stream_state_t, pa_stream_get_state, (const pa_stream* p),
                  (p))
ORVANE_FORWARD(pulse(), pa_stream*, pa_stream_new,
               (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map),
               (c, name, ss, map))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_peek,
                  (pa_stream * p, const void** data, size_t* nbytes), (p, data, nbytes))
ORVANE_FORWARD_OR(pulse(), static_cast<size_t>(-1), size_t, pa_stream_readable_size, (const pa_stream* p),
                  (p))
ORVANE_FORWARD(pulse(), void, pa_stream_set_read_callback,
               (pa_stream * p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
ORVANE_FORWARD(pulse(), void, pa_stream_set_state_callback,
               (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
ORVANE_FORWARD(pulse(), void, pa_stream_set_write_callback,
               (pa_stream * p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
ORVANE_FORWARD(pulse(), void, pa_stream_unref, (pa_stream * s), (s))
ORVANE_FORWARD_OR(pulse(), static_cast<size_t>(-1), size_t, pa_stream_writable_size, (const pa_stream* p),
                  (p))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_stream_write,
                  (pa_stream * p, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset,
                   pa_seek_mode_t seek),
                  (p, data, nbytes, free_cb, offset, seek))
ORVANE_FORWARD_OR(pulse(), "PulseAudio is not available", const char*, pa_strerror, (int error), (error))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD_OR(pulse(), 0, int, pa_threaded_mainloop_in_thread, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), pa_threaded_mainloop*, pa_threaded_mainloop_new, (), ())
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_set_name, (pa_threaded_mainloop * m, const char* name),
               (m, name))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int wait_for_accept),
               (m, wait_for_accept))
ORVANE_FORWARD_OR(pulse(), -PA_ERR_NOTSUPPORTED, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m),
                  (m))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
ORVANE_FORWARD(pulse(), struct timeval*, pa_timeval_add, (struct timeval * tv, pa_usec_t v), (tv, v))
