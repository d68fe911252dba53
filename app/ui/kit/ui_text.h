#pragma once

#include <QString>
#include <initializer_list>
#include <string>

namespace orvane {

// Every fixed text of the interface passes through here, keyed by its Russian form. Only the
// Russian table ships, so a text comes back as it is; a text with values inside is one key
// with %1, %2… in it.
QString uiText(const char* russian);
QString uiText(const char* russian, std::initializer_list<QString> values);

// A text the model holds (UTF-8), as a control shows it.
inline QString modelText(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace orvane
