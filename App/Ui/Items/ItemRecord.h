#pragma once

#include "Records/LibraryRecords.h"

class QWidget;
class VaultViewModel;

// Small pieces the item sheets share.
namespace ItemRecord {

// The model's record of the item as last published, live or in the trash; else `opened`, the record the
// sheet was opened with.
VaultItem current(const VaultViewModel& model, const VaultItem& opened);

// A one-point line in "border" across a sheet.
QWidget* divider(QWidget* parent);

} // namespace ItemRecord
