#pragma once

#include "ModelEnvironment.h"

#include <QString>

// The application model's environment for a benchmark, kept inside `scratch`: its application folder
// ("app", where the vault is "app/PrimaryVault"), a software custodian, settings in a file, an in-memory
// keychain and stand-ins for the biometrics, the desktop's events and the auto-lock timer, so that nothing
// outside the scratch folder is touched. New vaults derive their keys with few iterations: benchmarks measure
// other things.
ModelEnvironment benchModelEnvironment(const QString& scratch);
