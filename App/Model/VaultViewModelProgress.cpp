/*
 * Passes a request to cancel one kind of operation to operations_.
 */
#include "VaultViewModel.h"

void VaultViewModel::cancelOperation(OperationProgress::Kind kind) {
    operations_.cancel(kind);
}
