#pragma once

#include "Platform/WorkProgress.h"

#include <QString>
#include <QStringList>

#include <functional>

struct VaultItem;

// How an import drain counts its progress: a chosen file is one item of its size when it is queued, a chosen
// folder adds its own count when its import begins (the vault walks it then). Every file taken counts as
// done, whether it came in, was a duplicate or failed; a cancelled one does not.
namespace ImportCounting {

void addSources(WorkProgress& progress, const QStringList& paths);
VaultItem counted(WorkProgress& progress, const std::function<VaultItem()>& importFile);
// What the user is told when an import was cancelled.
QString stoppedNotice(const WorkProgress::Figures& figures);

} // namespace ImportCounting
