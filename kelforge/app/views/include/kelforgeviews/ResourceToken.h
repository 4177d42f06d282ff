#pragma once
// The "Resource" clipboard and drag format: the data names a record that a view of this
// process keeps, never its address. It holds the process id and a serial number; the
// process's own table leads from the serial to the record for as long as the view keeps it.
// Data of another process, an unknown serial or a wrong length leads nowhere.

#include <QByteArray>
#include <QString>

#include <memory>

#include "kelforge/KelPlacementRecord.h"

namespace kel::forge::views {

inline const QString kResourceMimeType = QStringLiteral("application/x-kelforge-resource");

namespace ResourceToken {

// 16 bytes: the process id and the serial, 64 bits each, little-endian.
constexpr int kSize = 16;

// Files the record under a new serial; the table does not keep it alive.
QByteArray issue(const std::shared_ptr<const KelPlacementRecord>& record);
// The record the data names, or null.
std::shared_ptr<const KelPlacementRecord> resolve(const QByteArray& data);

}  // namespace ResourceToken

}  // namespace kel::forge::views
