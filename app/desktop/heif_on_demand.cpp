// libheif, and the encoders and decoders it brings, are opened when the first HEIC picture is
// read or written, not at start: the program's functions below forward to it.
#include <dlfcn.h>
#include <libheif/heif.h>

#include <string>

#include "platform/media/on_demand_library.h"

namespace orvane::on_demand {

// The heif_error that stands in for a result when libheif cannot be reached. It has to be spelled
// out, because a zero-initialised heif_error has the code heif_error_Ok and would read as success.
template <>
heif_error unavailable<heif_error>() {
    // The code differs from heif_error_Ok, so HeicFile's ok() turns it into a failure and why()
    // passes the text on to the caller. The text is a string literal, so the error can be copied
    // about freely and nobody has to release it.
    return {heif_error_Plugin_loading_error, heif_suberror_Unspecified, "libheif is not available"};
}

// The file type check reports no error, only a kind of file, so the missing library has to be
// expressed as one of those kinds.
template <>
heif_filetype_result unavailable<heif_filetype_result>() {
    // HeicFile::looksLike() accepts only heif_filetype_yes_supported, so with this answer bytes
    // are not taken for HEIC at all, and callers need no separate test for the library.
    return heif_filetype_no;
}

}  // namespace orvane::on_demand

namespace {

// The one library object behind the forwarders below. A function's static is constructed on the
// first call, and the language makes other threads wait until that is done. The major version sits
// in the top byte of LIBHEIF_NUMERIC_VERSION, so headers of a version 1.2.3 (0x01020300) would
// give "libheif.so.1": the library asked for has the major version of the headers whose types are
// used here.
orvane::OnDemandLibrary& heif() {
    // Initialised once, before any of its functions is handed out: the library expects that
    // before use (its codecs may be plugins it loads only then), and imports call it from
    // several workers at once, none of which may be the one to set it up under the others.
    static orvane::OnDemandLibrary library(
        "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24), "HEIC pictures (libheif)",
        [](void* handle) {
            using Init = decltype(&::heif_init);
            // heif_init has no forwarder below, so it is looked up in the handle directly.
            // decltype takes its type from the header without making the program refer to the
            // symbol. If the lookup finds nothing, the call is skipped; the null argument asks for
            // libheif's default set-up.
            if (const auto init = reinterpret_cast<Init>(::dlsym(handle, "heif_init"))) init(nullptr);
        });
    return library;
}

}  // namespace

// Each entry names the library, the return type, the function, its typed parameters, and the same
// parameters again as call arguments. The types and their order have to agree with heif.h, and the
// last list with the one before it. The entries cover the libheif functions HeicFile calls; when
// it starts to use another one, that needs an entry here too, to be reached in the same way.
ORVANE_FORWARD(heif(), enum heif_filetype_result, heif_check_filetype, (const uint8_t* data, int len),
               (data, len))
ORVANE_FORWARD(heif(), struct heif_context*, heif_context_alloc, (), ())
ORVANE_FORWARD(heif(), struct heif_error, heif_context_encode_image,
               (struct heif_context * p0, const struct heif_image* image, struct heif_encoder* encoder,
                const struct heif_encoding_options* options, struct heif_image_handle** out_image_handle),
               (p0, image, encoder, options, out_image_handle))
ORVANE_FORWARD(heif(), void, heif_context_free, (struct heif_context * p0), (p0))
ORVANE_FORWARD(heif(), struct heif_error, heif_context_get_encoder_for_format,
               (struct heif_context * context, enum heif_compression_format format, struct heif_encoder** p2),
               (context, format, p2))
ORVANE_FORWARD(heif(), struct heif_error, heif_context_get_primary_image_handle,
               (struct heif_context * ctx, struct heif_image_handle** p1), (ctx, p1))
ORVANE_FORWARD(heif(), struct heif_error, heif_context_read_from_memory_without_copy,
               (struct heif_context * p0, const void* mem, size_t size,
                const struct heif_reading_options* p3),
               (p0, mem, size, p3))
ORVANE_FORWARD(heif(), void, heif_context_set_maximum_image_size_limit,
               (struct heif_context * ctx, int maximum_width), (ctx, maximum_width))
ORVANE_FORWARD(heif(), struct heif_error, heif_context_write_to_file,
               (struct heif_context * p0, const char* filename), (p0, filename))
ORVANE_FORWARD(heif(), struct heif_error, heif_decode_image,
               (const struct heif_image_handle* in_handle, struct heif_image** out_img,
                enum heif_colorspace colorspace, enum heif_chroma chroma,
                const struct heif_decoding_options* options),
               (in_handle, out_img, colorspace, chroma, options))
ORVANE_FORWARD(heif(), void, heif_encoder_release, (struct heif_encoder * p0), (p0))
ORVANE_FORWARD(heif(), struct heif_error, heif_encoder_set_lossy_quality,
               (struct heif_encoder * p0, int quality), (p0, quality))
ORVANE_FORWARD(heif(), struct heif_error, heif_image_add_plane,
               (struct heif_image * image, enum heif_channel channel, int width, int height, int bit_depth),
               (image, channel, width, height, bit_depth))
ORVANE_FORWARD(heif(), struct heif_error, heif_image_create,
               (int width, int height, enum heif_colorspace colorspace, enum heif_chroma chroma,
                struct heif_image** out_image),
               (width, height, colorspace, chroma, out_image))
ORVANE_FORWARD(heif(), int, heif_image_get_height, (const struct heif_image* p0, enum heif_channel channel),
               (p0, channel))
ORVANE_FORWARD(heif(), uint8_t*, heif_image_get_plane,
               (struct heif_image * p0, enum heif_channel channel, int* out_stride),
               (p0, channel, out_stride))
ORVANE_FORWARD(heif(), const uint8_t*, heif_image_get_plane_readonly,
               (const struct heif_image* p0, enum heif_channel channel, int* out_stride),
               (p0, channel, out_stride))
ORVANE_FORWARD(heif(), int, heif_image_get_width, (const struct heif_image* p0, enum heif_channel channel),
               (p0, channel))
ORVANE_FORWARD(heif(), int, heif_image_handle_get_height, (const struct heif_image_handle* handle), (handle))
ORVANE_FORWARD(heif(), int, heif_image_handle_get_ispe_height, (const struct heif_image_handle* handle),
               (handle))
ORVANE_FORWARD(heif(), int, heif_image_handle_get_ispe_width, (const struct heif_image_handle* handle),
               (handle))
ORVANE_FORWARD(heif(), int, heif_image_handle_get_width, (const struct heif_image_handle* handle), (handle))
ORVANE_FORWARD(heif(), void, heif_image_handle_release, (const struct heif_image_handle* p0), (p0))
ORVANE_FORWARD(heif(), void, heif_image_release, (const struct heif_image* p0), (p0))
