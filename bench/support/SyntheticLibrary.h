#pragma once

#include "Records/VaultIndex.h"

#include <functional>

// A library index shaped like a real one (names, types, tags, folders, some versions and trashed items), the
// same for every run, for benchmarks that need a large vault.
VaultIndex makeSyntheticIndex(int itemCount, int folderCount);

// The median of several runs of `body`, in milliseconds.
double medianMs(int runs, const std::function<void()>& body);
