#pragma once

#include <QWidget>

#include "core/base/geometry.h"

namespace orvane {

// A black window over `frame` (model points) that never takes the focus or a click: what the
// stage dips behind while its look changes. Shown and stacked by its owner.
class BlackCover : public QWidget {
public:
    explicit BlackCover(const Rect& frame);
    ~BlackCover() override;
};

}  // namespace orvane
