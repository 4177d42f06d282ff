#pragma once
// The pages' file filters, written as the Kel tools write them ("Name (*.x)|*.x|All Files
// (*.*)|*.*||"), as the toolkit's file dialogs take them: the names only, one a filter.

#include <QString>
#include <QStringList>

#include <string>

namespace kel::forge::views {

inline QStringList dialogNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList names;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names << parts[i];
    return names;
}

}  // namespace kel::forge::views
