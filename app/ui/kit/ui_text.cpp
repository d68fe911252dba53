#include "app/ui/kit/ui_text.h"

#include <QHash>

namespace orvane {

namespace {

// Other languages would add their tables here, keyed by the Russian text.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> empty;
    return empty;
}

}  // namespace

QString uiText(const char* russian) {
    const QString key = QString::fromUtf8(russian);
    return table().value(key, key);
}

QString uiText(const char* russian, std::initializer_list<QString> values) {
    QString text = uiText(russian);
    for (const QString& v : values) text = text.arg(v);
    return text;
}

}  // namespace orvane
