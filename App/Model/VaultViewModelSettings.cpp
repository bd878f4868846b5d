#include "VaultViewModel.h"

#include "OperationResult.h"

QFuture<std::optional<VaultViewModel::KeyProtection>> VaultViewModel::keyProtection() {
    using Result = std::optional<KeyProtection>;
    if (!vault_)
        return OperationResult<Result>::now(std::nullopt);
    const OperationResult<Result> read;
    // A failed read is no news for the user: the screen keeps its stricter assumptions.
    runVaultWork(
        [vault = vault_] {
            return KeyProtection{vault->recoveryMode(), vault->deviceFactorIsHardwareBacked()};
        },
        [read](KeyProtection protection) { read.finish(protection); },
        [read](const std::exception_ptr&) { read.finish(std::nullopt); },
        [read](KeyProtection&) { read.finish(std::nullopt); });
    return read.future();
}
