#pragma once

#include <QString>

#include <cstdint>

// What a folder import will go through, counted before it starts so that its progress has a total: the
// entries it takes one by one (files, and pipes or devices, which it counts as failures) and their bytes,
// walked the way the import walks (hidden entries and symbolic links passed over, no link followed).
namespace ImportTally {

struct Count {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
};

Count count(const QString& directory);

} // namespace ImportTally
