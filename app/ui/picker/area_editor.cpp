// Stand-in until the editor is drawn: an empty, see-through layer of the display's size.
#include "app/ui/picker/area_editor.h"

namespace orvane {

struct AreaEditor::Parts {};

AreaEditor::AreaEditor(AppModel&, Size size, double, Live, QWidget* parent) : QWidget(parent) {
    resize(static_cast<int>(size.width), static_cast<int>(size.height));
}

AreaEditor::~AreaEditor() = default;

}  // namespace orvane
