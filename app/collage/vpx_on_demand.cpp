// libvpx is opened when the first video sticker is decoded, not at start: the program's
// functions below forward to it.
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "platform/media/on_demand_library.h"

namespace {

// The function-local static is built on the first call, under the language's thread-safe
// initialisation, and shared by the forwarders below. No order among static objects has to be
// kept.
orvane::OnDemandLibrary& vpx() {
    static orvane::OnDemandLibrary library("libvpx.so.7", "video stickers (libvpx)");
    return library;
}

}  // namespace

// The codec calls that return a status name VPX_CODEC_INCAPABLE as their alternative result, which
// VP9Decoder treats like any other code but VPX_CODEC_OK. vpx_codec_dec_init is a macro over
// vpx_codec_dec_init_ver, so that is the symbol to forward.
ORVANE_FORWARD(vpx(), vpx_codec_iface_t*, vpx_codec_vp9_dx, (), ())
ORVANE_FORWARD_OR(vpx(), VPX_CODEC_INCAPABLE, vpx_codec_err_t, vpx_codec_dec_init_ver,
                  (vpx_codec_ctx_t * ctx, vpx_codec_iface_t* iface, const vpx_codec_dec_cfg_t* cfg,
                   vpx_codec_flags_t flags, int ver),
                  (ctx, iface, cfg, flags, ver))
ORVANE_FORWARD_OR(vpx(), VPX_CODEC_INCAPABLE, vpx_codec_err_t, vpx_codec_decode,
                  (vpx_codec_ctx_t * ctx, const uint8_t* data, unsigned int data_sz, void* user_priv,
                   long deadline),
                  (ctx, data, data_sz, user_priv, deadline))
ORVANE_FORWARD(vpx(), vpx_image_t*, vpx_codec_get_frame, (vpx_codec_ctx_t * ctx, vpx_codec_iter_t* iter),
               (ctx, iter))
ORVANE_FORWARD_OR(vpx(), VPX_CODEC_INCAPABLE, vpx_codec_err_t, vpx_codec_destroy, (vpx_codec_ctx_t * ctx),
                  (ctx))
