/*
 * Draws named line icons in a chosen size, colour and stroke weight. A table maps each name to a
 * fragment of SVG; document wraps the fragment in a root element that carries the stroke settings,
 * Qt renders it in black and white, and image turns that into a tinted picture with transparency.
 * Finished pictures are kept in a bounded store behind a mutex, so a repeated request skips
 * parsing and rendering. Symbols::paint sits on top: it works out the pixel size for the device
 * and places the picture in a box.
 */
#include "app/ui/kit/symbols.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace orvane {

namespace {

// Drawings on a 24-point grid. Strokes are black; marks cut out of a filled shape are white and
// become holes when tinted. Shared pieces are spelled out once below.
#define FILL " fill='#000' stroke='none'"
// Goes inside an element's tag, hence the leading space. It changes the stroke colour only, so the
// mark keeps the weight's line width.
#define CUT " stroke='#fff'"
// Turns the stroke off as well, so the hole is exactly the size of the shape and does not grow
// with the weight.
#define CUTFILL " fill='#fff' stroke='none'"
// A whole element, usable next to others as it stands. The radius is smaller than that of DISC
// because the stroke adds to it: at width 1.6 the outline reaches 8.5 + 0.8 = 9.3.
#define CIRCLE "<circle cx='12' cy='12' r='8.5'/>"
#define DISC "<circle cx='12' cy='12' r='9'" FILL "/>"
// Has no colour of its own, so it takes the black stroke of the root element and is added after
// the shape it crosses.
#define SLASH "<path d='M4 3.5l16.5 16.5'/>"
// Path data only, to be put inside d='...', so that the same outline serves the stroked and the
// filled drawing. The filled one draws it twice, since FILL switches the stroke off and the second
// pass brings back the rounded edge.
#define SPEAKER "M3.5 9.5h3.5l4.5-4v13l-4.5-4H3.5z"
#define MIC                                                                                             \
    "<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 " \
    "21h6'/>"
// Path data for six upright bars, each centred on y = 12: the first runs from 10 to 14, the
// tallest from 4 to 20. Keep that balance when changing a bar.
#define WAVES "M4 10v4M7.5 7v10M11 4v16M14.5 8v8M18 6v12M21 10.5v3"
// The body ends at x = 2.5 + 12.5 = 15, where the lens begins; move both together. These are
// closed elements, so FILL cannot be added from outside, and the filled drawing spells the shapes
// out again.
#define CAMERA "<rect x='2.5' y='7' width='12.5' height='10' rx='2'/><path d='M15 10.5l6-3.5v10l-6-3.5z'/>"
#define FOLDER                                                                                               \
    "M3 7V18a1.5 1.5 0 0 0 1.5 1.5h15A1.5 1.5 0 0 0 21 18V9.5A1.5 1.5 0 0 0 19.5 8H12l-2-2.5H4.5A1.5 1.5 0 " \
    "0 0 3 7z"
// Fits a frame from x = 3 to 21: the rails stand at 7 and 17, and the short lines run from each
// rail to the frame's edge.
#define FILM_HOLES "M7 4v16M17 4v16M3 8h4M3 12h4M3 16h4M17 8h4M17 12h4M17 16h4"
#define TRIANGLE "M12 3.5L21.5 20H2.5z"
#define PERSON "<circle cx='12' cy='9' r='3.2'/><path d='M6 19c.8-3.3 3.2-5 6-5s5.2 1.7 6 5'/>"
// Eight rays as path data. The straight ones start 7 units from the centre, which leaves room for
// the sun's disc at its different radii.
#define SUN_RAYS                                                                                        \
    "M12 2.5v2.5M12 19v2.5M2.5 12H5M19 12h2.5M5.3 5.3l1.8 1.8M16.9 16.9l1.8 1.8M5.3 18.7l1.8-1.8M16.9 " \
    "7.1l1.8-1.8"
// A four-pointed star centred on (x, y), its tips 3.2 units away: SPARKLE(10, 13) spans 6.8 to
// 13.2 across and 9.8 to 16.2 down. The arguments are pasted in as text, so they must be plain
// numbers; an expression such as 10+1 would land in the path unevaluated.
#define SPARKLE(x, y)      \
    "<path d='M" #x " " #y \
    "m0-3.2c.4 2.2 1 2.8 3.2 3.2-2.2.4-2.8 1-3.2 3.2-.4-2.2-1-2.8-3.2-3.2 2.2-.4 2.8-1 3.2-3.2z'" FILL "/>"
#define PHOTO                                                                                          \
    "<rect x='3' y='5' width='16' height='13' rx='1.8'/><path d='M3.5 16l4.5-4.5 3.5 3.5 2.5-2.5 4.5 " \
    "4.5'/><circle cx='14.5' cy='9' r='1.4'/>"
// As in SPARKLE, the arguments become text and must be plain numbers. The letters inside the
// quoted parts are not replaced, so the attribute names survive.
#define WINDOW(x, y, w, h) "<rect x='" #x "' y='" #y "' width='" #w "' height='" #h "' rx='1.5'/>"

// The fragments have no root element and rely on the one document adds; an element states only
// what differs from its defaults. Within a fragment order matters, because later elements cover
// earlier ones: a white mark has to follow the black shape it cuts, and a black line drawn after
// it shows inside the gap.
const std::map<QString, const char*>& drawings() {
    // Built on the first call, which C++ makes safe between threads, and constant afterwards, so
    // lookups need no lock. The values point at string literals, which live as long as the
    // program. A name listed twice would silently keep just one of its drawings.
    static const std::map<QString, const char*> table = {
        {"airpods",
         "<path d='M7.5 4a3 3 0 0 1 3 3 3 3 0 0 1-2 2.8V19a1 1 0 0 1-2 0V4.2zM16.5 4a3 3 0 0 0-3 3 3 3 0 0 0 "
         "2 2.8V19a1 1 0 0 0 2 0V4.2z'/>"},
        {"airpods.pro",
         "<circle cx='7' cy='9' r='3.5'/><circle cx='17' cy='9' r='3.5'/><path d='M7.5 12.5v5M16.5 "
         "12.5v5'/>"},
        {"airpodsmax",
         "<path d='M5 13v-3a7 7 0 0 1 14 0v3'/><rect x='3' y='12' width='5.5' height='8' rx='2'/><rect "
         "x='15.5' y='12' width='5.5' height='8' rx='2'/>"},
        {"arrow.clockwise", "<path d='M19 12a7 7 0 1 1-2.05-4.95'/><path d='M17.5 3.5v4h-4'/>"},
        {"arrow.down", "<path d='M12 4v15M6 13l6 6 6-6'/>"},
        {"arrow.right", "<path d='M4 12h15M13 6l6 6-6 6'/>"},
        {"arrow.left.and.right.righttriangle.left.righttriangle.right",
         "<path d='M7 12h10'/><path d='M2.5 12L7 7.5v9z'" FILL "/><path d='M21.5 12L17 7.5v9z'" FILL "/>"},
        {"brain",
         "<path d='M12 5.5a3 3 0 0 0-5.6-1.2A3 3 0 0 0 3.8 8.5a3.2 3.2 0 0 0 .4 5.6A3.2 3.2 0 0 0 8 19.2a2.8 2.8 "
         "0 0 0 4 .3zM12 5.5a3 3 0 0 1 5.6-1.2 3 3 0 0 1 2.6 4.2 3.2 3.2 0 0 1-.4 5.6 3.2 3.2 0 0 1-3.8 5.1 2.8 "
         "2.8 0 0 1-4-.3V5.5' stroke-linejoin='round'/><path d='M8.5 9.5c1 0 1.8.8 1.8 1.8M15.5 9.5c-1 0-1.8.8-1.8 "
         "1.8M7.5 14.5c.8-.6 1.9-.6 2.7.1M16.5 14.5c-.8-.6-1.9-.6-2.7.1'/>"},
        {"camera.filters",
         "<circle cx='12' cy='8.5' r='5'/><circle cx='8.5' cy='14.5' r='5'/><circle cx='15.5' cy='14.5' "
         "r='5'/>"},
        {"character.textbox",
         "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M8.5 16l3.5-9 3.5 9M9.7 13h4.6'/>"},
        {"checkerboard.rectangle",
         "<rect x='3' y='5' width='18' height='14' rx='1.8'/><path d='M3.5 5.5h5v4.5h-5zM13.5 "
         "5.5h5v4.5h-5zM8.5 10h5v4.5h-5zM18.5 10h2v4.5h-2zM3.5 14.5h5v4h-5zM13.5 14.5h5v4h-5z'" FILL "/>"},
        {"checkmark", "<path d='M5 12.5l4.5 4.5L19 7'/>"},
        {"checkmark.circle", CIRCLE "<path d='M8 12.3l2.8 2.8L16.2 9'/>"},
        {"checkmark.circle.fill", DISC "<path d='M8 12.3l2.8 2.8L16.2 9'" CUT "/>"},
        {"chevron.down", "<path d='M6 9l6 6 6-6'/>"},
        {"chevron.left", "<path d='M15 5.5L8.5 12l6.5 6.5'/>"},
        {"chevron.right", "<path d='M9 5.5l6.5 6.5L9 18.5'/>"},
        {"circle", CIRCLE},
        {"circle.dotted", "<circle cx='12' cy='12' r='8.5' stroke-dasharray='0.1 3.3'/>"},
        {"circle.fill", DISC},
        {"circle.lefthalf.filled", CIRCLE "<path d='M12 3.5a8.5 8.5 0 0 0 0 17z'" FILL "/>"},
        {"clock", CIRCLE "<path d='M12 7v5l3.5 2'/>"},
        {"crop", "<path d='M7 2.5V17h14.5M2.5 7H17v14.5'/>"},
        {"desktopcomputer",
         "<rect x='2.5' y='3.5' width='19' height='13' rx='1.5'/><path d='M2.5 13.5h19M10 16.5l-.5 3.5M14 "
         "16.5l.5 3.5M8 20h8'/>"},
        {"display", "<rect x='2.5' y='4' width='19' height='12.5' rx='1.5'/><path d='M9 20h6M12 16.5V20'/>"},
        {"ear",
         "<path d='M7 9.5a5.5 5.5 0 0 1 11 0c0 3-2.5 4-3 6.5-.4 2.3-1.8 4-4 4a3.5 3.5 0 0 1-3.5-3'/><path "
         "d='M10 10a2.5 2.5 0 0 1 5 0c0 1.5-1.5 2-1.5 3'/>"},
        {"exclamationmark.circle", CIRCLE "<path d='M12 7.3v5.5'/><circle cx='12' cy='16.2' r='1'" FILL "/>"},
        {"exclamationmark.triangle",
         "<path d='" TRIANGLE
         "' stroke-linejoin='round'/><path d='M12 9.5v5'/><circle cx='12' cy='17.2' r='1'" FILL "/>"},
        {"exclamationmark.triangle.fill",
         "<path d='" TRIANGLE "' stroke-linejoin='round'" FILL "/><path d='" TRIANGLE
         "' stroke-linejoin='round'/><path d='M12 9.5v5'" CUT "/><circle cx='12' cy='17.2' r='1.1'" CUTFILL
         "/>"},
        {"eye",
         "<path d='M2.5 12s3.5-6 9.5-6 9.5 6 9.5 6-3.5 6-9.5 6-9.5-6-9.5-6z'/><circle cx='12' cy='12' "
         "r='3'/>"},
        {"face.smiling", CIRCLE "<path d='M8.2 14a4.4 4.4 0 0 0 7.6 0'/><circle cx='9' cy='10' r='1'" FILL
                                "/><circle cx='15' cy='10' r='1'" FILL "/>"},
        {"film", "<rect x='3' y='4' width='18' height='16' rx='1.5'/><path d='" FILM_HOLES "'/>"},
        {"film.stack",
         "<rect x='3' y='8' width='18' height='13' rx='1.5'/><path d='M5 5.5h14M7 3h10M7 8v13M17 8v13'/>"},
        {"film.stack.fill", "<rect x='3' y='8' width='18' height='13' rx='1.5'" FILL
                            "/><path d='M5 5.5h14M7 3h10'/><path d='M7 9v11M17 9v11'" CUT "/>"},
        {"folder", "<path d='" FOLDER "'/>"},
        {"folder.fill", "<path d='" FOLDER "'" FILL "/><path d='" FOLDER "'/>"},
        {"forward", "<path d='M3 6.5v11L11.5 12zM12 6.5v11l8.5-5.5z'" FILL "/>"},
        {"gauge.with.needle",
         "<path d='M3.5 17a8.5 8.5 0 1 1 17 0'/><path d='M12 16l4-5'/><circle cx='12' cy='16' r='1.5'" FILL
         "/>"},
        {"gearshape",
         "<circle cx='12' cy='12' r='3'/><path d='M12 2.8l1.6 2.4 2.8-.8.4 2.9 2.7 1.2-1.2 2.6 1.9 2.2-2.4 "
         "1.6.2 2.9-2.9-.1L13.6 20 12 17.6 10.4 20l-1.6-2.4-2.9.1.2-2.9L3.7 13.2l1.9-2.2-1.2-2.6 "
         "2.7-1.2.4-2.9 2.8.8z' stroke-linejoin='round'/>"},
        {"hands.clap",
         "<rect x='4.5' y='7' width='6' height='13' rx='3' transform='rotate(-18 7.5 13.5)'/><rect x='13.5' "
         "y='7' width='6' height='13' rx='3' transform='rotate(18 16.5 13.5)'/><path d='M12 2.5v2.5M8.3 "
         "3.3l1.2 2M15.7 3.3l-1.2 2'/>"},
        {"hands.clap.fill",
         "<rect x='4.5' y='7' width='6' height='13' rx='3' transform='rotate(-18 7.5 13.5)'" FILL
         "/><rect x='13.5' y='7' width='6' height='13' rx='3' transform='rotate(18 16.5 13.5)'" FILL
         "/><path d='M12 2.5v2.5M8.3 3.3l1.2 2M15.7 3.3l-1.2 2'/>"},
        {"headphones",
         "<path d='M4 15v-3a8 8 0 0 1 16 0v3'/><rect x='3.5' y='14' width='4' height='6.5' rx='1.5'/><rect "
         "x='16.5' y='14' width='4' height='6.5' rx='1.5'/>"},
        {"info.circle", CIRCLE "<path d='M12 11v5.5'/><circle cx='12' cy='7.8' r='1'" FILL "/>"},
        {"iphone", "<rect x='7' y='2.5' width='10' height='19' rx='2.2'/><path d='M10.5 5h3'/>"},
        {"keyboard",
         "<rect x='2.5' y='6' width='19' height='12' rx='2'/><path d='M6 10h1M9.5 10h1M13 10h1M16.5 10h1M6 "
         "13.5h1M17 13.5h1M9 14.5h6'/>"},
        {"laptopcomputer", "<rect x='5' y='5' width='14' height='10' rx='1.2'/><path d='M2.5 18.5h19'/>"},
        {"lasso.badge.sparkles",
         "<ellipse cx='11' cy='10' rx='7.5' ry='5'/><path d='M6 14c-1 1.5-.5 3 1 3.5s2 2 1 3.5'/>" SPARKLE(
             19, 17)},
        {"light.beacon.max",
         "<path d='M7.5 20.5h9M9 20.5l1-8.5h4l1 8.5M10 12V10a2 2 0 0 1 4 0v2M3.5 9l2.2 1M20.5 9l-2.2 1M12 "
         "3v2.5M6 4.5l1.5 1.5M18 4.5L16.5 6'/>"},
        {"lock.shield",
         "<path d='M12 2.8l7.5 3v5.7c0 4.6-3.1 8.2-7.5 9.7-4.4-1.5-7.5-5.1-7.5-9.7V5.8z' "
         "stroke-linejoin='round'/><rect x='9' y='11' width='6' height='5' rx='1'/><path d='M10.2 11V9.5a1.8 "
         "1.8 0 0 1 3.6 0V11'/>"},
        {"macbook",
         "<path d='M5 16V6.2A1.2 1.2 0 0 1 6.2 5h11.6A1.2 1.2 0 0 1 19 6.2V16M2.5 16h19l-1 2.5h-17z' "
         "stroke-linejoin='round'/>"},
        {"macwindow.on.rectangle",
         WINDOW(2.5, 8, 14, 11.5) "<path d='M2.5 11h14M7 8V5.5A1.5 1.5 0 0 1 8.5 4h11A1.5 1.5 0 0 1 21 "
                                  "5.5V14a1.5 1.5 0 0 1-1.5 1.5h-3'/>"},
        {"menubar.rectangle",
         "<rect x='2.5' y='4' width='19' height='16' rx='2'/><path d='M3 4.5h18V8H3z'" FILL "/>"},
        {"metronome",
         "<path d='M8.5 3.5h7l3 17h-13z' stroke-linejoin='round'/><path d='M12 16l4.5-8.5M7 17h10'/>"},
        {"mic", MIC},
        {"mic.slash", MIC SLASH},
        {"music.note", "<path d='M10 17.5V4.5l8 2.5'/><circle cx='7.5' cy='17.5' r='2.5'" FILL "/>"},
        {"music.note.list",
         "<path d='M3 6h10M3 10.5h10M3 15h6M17.5 16.5V5l3.5 1'/><circle cx='15.5' cy='16.5' r='2.2'" FILL
         "/>"},
        {"paperplane",
         "<path d='M21 3L3 10.5l7 2.5 2.5 7z' stroke-linejoin='round'/><path d='M21 3L10 13'/>"},
        {"person.2.wave.2",
         "<circle cx='9' cy='9' r='3'/><path d='M3.5 19c.6-3 2.8-4.8 5.5-4.8s4.9 1.8 5.5 4.8'/><path "
         "d='M15.5 6.5a3.5 3.5 0 0 1 0 5M18 4.5a6.5 6.5 0 0 1 0 9'/>"},
        {"person.crop.square.fill",
         "<rect x='3' y='3' width='18' height='18' rx='3'" FILL "/><circle cx='12' cy='10' r='3.2'" CUTFILL
         "/><path d='M6.5 21c.8-3.4 3-5.3 5.5-5.3s4.7 1.9 5.5 5.3z'" CUTFILL "/>"},
        {"person.fill.viewfinder",
         "<path d='M3 8V4.5A1.5 1.5 0 0 1 4.5 3H8M16 3h3.5A1.5 1.5 0 0 1 21 4.5V8M21 16v3.5a1.5 1.5 0 0 "
         "1-1.5 1.5H16M8 21H4.5A1.5 1.5 0 0 1 3 19.5V16'/><circle cx='12' cy='9.5' r='2.8'" FILL
         "/><path d='M7 17.5c.7-2.6 2.6-4 5-4s4.3 1.4 5 4z'" FILL "/>"},
        {"photo.badge.plus",
         PHOTO "<circle cx='18.5' cy='17.5' r='4'" FILL "/><path d='M18.5 15.5v4M16.5 17.5h4'" CUT "/>"},
        {"photo.stack",
         "<rect x='3' y='7' width='15' height='13' rx='1.8'/><path d='M3.5 18l4-4 3 3 2.5-2.5 4.5 4.5M6.5 "
         "4H19.5A1.5 1.5 0 0 1 21 5.5V16'/>"},
        {"play.fill", "<path d='M7 4.5v15l12.5-7.5z' stroke-linejoin='round'" FILL "/>"},
        {"play.rectangle",
         "<rect x='2.5' y='4.5' width='19' height='15' rx='2'/><path d='M10 9v6l5-3z'" FILL "/>"},
        {"plus", "<path d='M12 5v14M5 12h14'/>"},
        {"record.circle", CIRCLE "<circle cx='12' cy='12' r='4.2'" FILL "/>"},
        {"record.circle.fill", DISC "<circle cx='12' cy='12' r='5'" CUT "/>"},
        {"rectangle.bottomthird.inset.filled",
         "<rect x='2.5' y='4' width='19' height='16' rx='2'/><rect x='5' y='14' width='14' height='3.5' "
         "rx='1'" FILL "/>"},
        {"rectangle.compress.vertical",
         "<rect x='3' y='8.5' width='18' height='7' rx='1.5'/><path d='M12 2.5v4M9.5 4.5l2.5 2 2.5-2M12 "
         "21.5v-4M9.5 19.5l2.5-2 2.5 2'/>"},
        {"rectangle.dashed", "<rect x='3' y='5' width='18' height='14' rx='2' stroke-dasharray='3 2.4'/>"},
        {"rectangle.portrait", "<rect x='6.5' y='2.5' width='11' height='19' rx='2'/>"},
        {"repeat",
         "<path d='M4 11V9.5A2.5 2.5 0 0 1 6.5 7H19M16 4l3 3-3 3M20 13v1.5a2.5 2.5 0 0 1-2.5 2.5H5M8 20l-3-3 "
         "3-3'/>"},
        {"slider.horizontal.3",
         "<path d='M3.5 6h17M3.5 12h17M3.5 18h17'/><circle cx='8' cy='6' r='2.2'" FILL
         "/><circle cx='15.5' cy='12' r='2.2'" FILL "/><circle cx='10' cy='18' r='2.2'" FILL "/>"},
        {"sparkles", SPARKLE(10, 13) SPARKLE(17, 6)},
        {"sparkles.rectangle.stack",
         "<rect x='3' y='8' width='18' height='13' rx='1.8'/><path d='M5.5 5.5h13M8 3h8'/>" SPARKLE(12,
                                                                                                    14.5)},
        {"speaker.slash", "<path d='" SPEAKER "' stroke-linejoin='round'/>" SLASH},
        {"speaker.wave.2",
         "<path d='" SPEAKER
         "' stroke-linejoin='round'/><path d='M15 9a4.2 4.2 0 0 1 0 6M17.8 6.3a8 8 0 0 1 0 11.4'/>"},
        {"speaker.wave.2.fill",
         "<path d='" SPEAKER "' stroke-linejoin='round'" FILL "/><path d='" SPEAKER
         "' stroke-linejoin='round'/><path d='M15 9a4.2 4.2 0 0 1 0 6M17.8 6.3a8 8 0 0 1 0 11.4'/>"},
        {"square", "<rect x='4' y='4' width='16' height='16' rx='2'/>"},
        {"stop.circle.fill", DISC "<rect x='8.5' y='8.5' width='7' height='7' rx='1.2'" CUTFILL "/>"},
        {"sun.max", "<circle cx='12' cy='12' r='4'/><path d='" SUN_RAYS "'/>"},
        {"sun.max.fill", "<circle cx='12' cy='12' r='4.5'" FILL "/><path d='" SUN_RAYS "'/>"},
        {"timer", "<circle cx='12' cy='13' r='8'/><path d='M12 13V8.5M9.5 2.5h5M18.5 6l1.3-1.3'/>"},
        {"trash", "<path d='M4 7h16M9.5 7V4.5h5V7M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5'/>"},
        {"video.circle.fill", DISC "<rect x='6.3' y='9' width='7.5' height='6' rx='1.2'" CUTFILL
                                   "/><path d='M14 11.2l3.8-2v5.6l-3.8-2z'" CUTFILL "/>"},
        {"video.slash", CAMERA SLASH},
        {"video.slash.fill", "<rect x='2.5' y='7' width='12.5' height='10' rx='2'" FILL
                             "/><path d='M15 10.5l6-3.5v10l-6-3.5z'" FILL "/><path d='M4 3.5l16.5 16.5'" CUT
                             " stroke-width='4'/>" SLASH},
        {"waveform", "<path d='" WAVES "'/>"},
        {"waveform.badge.mic",
         "<path d='M3 10v4M6.5 7v10M10 4v16M13.5 8v4'/><rect x='15.5' y='11' width='4' height='6.5' "
         "rx='2'/><path d='M14 16.5a3.5 3.5 0 0 0 7 0M17.5 20v1.5'/>"},
        {"waveform.slash", "<path d='" WAVES "'/>" SLASH},
        {"wand.and.stars",
         "<path d='M4 20L15 9M13.5 7.5l3 3'/><path d='M18 2.5v3.5M16.25 4.25h3.5M20.5 10v2.5M19.25 "
         "11.25h2.5M9 3v2.5M7.75 4.25h2.5'/>"},
        {"web.camera",
         "<circle cx='12' cy='10' r='6.5'/><circle cx='12' cy='10' r='2.2'/><path d='M8 20.5h8M12 16.5v4'/>"},
        {"wrench.and.screwdriver",
         "<path d='M14.5 4.5a4 4 0 0 0 4.9 5l-9.8 9.8a1.8 1.8 0 0 1-2.6-2.6l9.8-9.8a4 4 0 0 0-2.3-2.4z' "
         "stroke-linejoin='round'/><path d='M4.5 4.5l2-1 2 2-1 2zM7.5 7.5l4 4M13.5 13.5l5 5'/>"},
        {"xmark", "<path d='M6 6l12 12M18 6L6 18'/>"},
    };
    return table;
}

// Widths are in units of the 24-unit grid, so lines scale with the picture: 1.6 becomes 3.2 pixels
// in a 48-pixel one. Shapes marked with FILL or CUTFILL have no stroke and look the same in each
// weight.
double strokeWidth(Symbols::Weight w) {
    switch (w) {
        case Symbols::Weight::light:
            return 1.3;
        case Symbols::Weight::regular:
            return 1.6;
        case Symbols::Weight::medium:
            return 1.85;
        case Symbols::Weight::semibold:
            return 2.15;
        case Symbols::Weight::bold:
            return 2.5;
    }
    // Reached only by a value outside the enumeration, which then draws like regular. The switch
    // has no default, so compilers can warn when a new weight is not handled.
    return 1.6;
}

// The root's attributes are inherited by the elements of the body: without an attribute of its own
// a shape is an unfilled black outline with round ends. The round caps also make the dots of
// "circle.dotted", whose dashes are only 0.1 long.
QByteArray document(const char* body, Symbols::Weight weight) {
    // QByteArray::number writes a decimal point whatever the user's locale, which SVG requires:
    // 1.85 stays "1.85".
    return QByteArray(
               "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='#000' "
               "stroke-linecap='round' stroke-linejoin='round' stroke-width='") +
           QByteArray::number(strokeWidth(weight)) + "'>" + body + "</svg>";
}

}  // namespace

// The match is exact, including case. A name that fails here gets a null picture from image and
// draws nothing in paint.
bool Symbols::has(const QString& name) { return drawings().count(name) > 0; }

// The order is the map's key order, not the order in which the table is written.
std::vector<QString> Symbols::names() {
    std::vector<QString> out;
    for (const auto& [name, body] : drawings()) out.push_back(name);
    return out;
}

namespace {

// The tinted pictures already drawn: a bar repaints its icons every frame of its glow, and a
// drawing is parsed and rendered anew otherwise. Bounded, and shared by every thread.
struct DrawnSymbols {
    using Key = std::tuple<QString, int, QRgb, int>;
    // Guards images. It is held for the lookup and for the insertion but not while drawing, so a
    // slow render does not block other threads.
    std::mutex mutex;
    // The key is name, pixel size, tint with its alpha, and weight. Anything new that changes the
    // pixels must join it, or callers would be handed a picture drawn for other settings.
    std::map<Key, QImage> images;
};
// The object is allocated once and never destroyed, so it stays usable while the program shuts
// down, when a plain static object could already be gone.
DrawnSymbols& drawnSymbols() {
    static DrawnSymbols* drawn = new DrawnSymbols;
    return *drawn;
}
// Counts pictures, not bytes. A 48-pixel picture takes 48 × 48 × 4 = 9216 bytes, so a full store
// of that size holds about 4.7 MB.
constexpr std::size_t kDrawnSymbolsKept = 512;

}  // namespace

// Looks in the store first, and on a miss renders the drawing in black and white, converts
// darkness to coverage, tints it and stores the result. The size is in device pixels and the
// picture is square.
QImage Symbols::image(const QString& name, int pixels, const QColor& tint, Weight weight) {
    const auto it = drawings().find(name);
    // Unknown names and sizes of 0 or less give a null image before the store is touched, so they
    // take no place in it.
    if (it == drawings().end() || pixels <= 0) return {};
    DrawnSymbols& drawn = drawnSymbols();
    const DrawnSymbols::Key key{name, pixels, tint.rgba(), static_cast<int>(weight)};
    {
        // The braces release the lock before rendering. Two threads that miss the same key may
        // therefore both draw it, which costs time but gives equal pictures.
        std::lock_guard lock(drawn.mutex);
        if (const auto found = drawn.images.find(key); found != drawn.images.end()) return found->second;
    }
    QSvgRenderer renderer(document(it->second, weight));
    // Not premultiplied, so that the grey read below is the ink's own colour. In a premultiplied
    // format a half-transparent white pixel would read as mid-grey and count partly as ink.
    QImage art(pixels, pixels, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the drawing leaves most of the square untouched.
    art.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        // Stretches the 24-unit view box over the whole square; at 48 pixels one unit is 2 pixels.
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    }
    // Black is ink, white is a hole: coverage is the drawn alpha times how dark the pixel is.
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb ink = tint.rgba();
    for (int y = 0; y < pixels; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            // An opaque grey of 128, as on the smoothed edge of a hole, gives 1 - 128/255, about
            // 0.5, so cut edges stay soft. A fully transparent pixel gives 0 whatever its colour.
            const double coverage = qAlpha(src[x]) / 255.0 * (1 - qGray(src[x]) / 255.0);
            // The tint's own alpha scales the coverage. Full coverage with a tint alpha of 128
            // gives about 0.502, so a red of 200 is stored as 100 and the alpha as 128.
            const double a = coverage * qAlpha(ink) / 255.0;
            // The output format is premultiplied, so the colours are multiplied by the same factor
            // as the alpha and cannot exceed it.
            dst[x] = qRgba(qRound(qRed(ink) * a), qRound(qGreen(ink) * a), qRound(qBlue(ink) * a),
                           qRound(255 * a));
        }
    }
    std::lock_guard lock(drawn.mutex);
    // A full store is emptied at once instead of dropping its oldest picture, so it never holds
    // more than the limit. Pictures already handed out stay valid, because a QImage shares
    // ownership of its pixels.
    if (drawn.images.size() >= kDrawnSymbolsKept) drawn.images.clear();
    // If another thread stored the same key meanwhile, emplace keeps that picture and this call
    // still returns its own.
    drawn.images.emplace(key, out);
    return out;
}

void Symbols::paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& tint,
                    Weight weight) {
    // The icon is square and limited by the shorter side: a box of 30 by 20 gets one of 20 by 20,
    // with 5 free on the left and right.
    const double side = std::min(box.width(), box.height());
    // A painter that is not active has no device; the ratio is then taken as 1.
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so the picture has at least as many pixels as it covers: a side of 16.5 at ratio
    // 1.5 is 24.75 and asks for 25. The minimum of 1 keeps an empty box from asking for a size
    // that image refuses.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * scale)));
    // No picture for a name we have no drawing of.
    QImage art = image(name, pixels, tint, weight);
    if (art.isNull()) return;
    // Changes this copy only: QImage detaches before the write, so the stored picture keeps its
    // ratio for other callers.
    art.setDevicePixelRatio(scale);
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The smoothing hint below is painter state; saving and restoring hands the painter back as
    // the caller had it.
    painter.save();
    // The target seldom matches the pixel grid exactly, through the rounding above or a fractional
    // position, and would look jagged without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, art);
    painter.restore();
}

}  // namespace orvane
