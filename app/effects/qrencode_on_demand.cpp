// libqrencode is opened when a receipt first draws its code, not at start: the program's
// functions below forward to it.
#include <qrencode.h>

#include "platform/media/on_demand_library.h"

namespace {

orvane::OnDemandLibrary& qrencode() {
    static orvane::OnDemandLibrary library("libqrencode.so.4", "receipt codes (libqrencode)");
    return library;
}

}  // namespace

ORVANE_FORWARD(qrencode(), QRcode*, QRcode_encodeString,
               (const char* string, int version, QRecLevel level, QRencodeMode hint, int casesensitive),
               (string, version, level, hint, casesensitive))
ORVANE_FORWARD(qrencode(), void, QRcode_free, (QRcode * qrcode), (qrcode))
