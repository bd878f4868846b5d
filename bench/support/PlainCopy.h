#pragma once

#include <QString>

// Reads, writes and fsyncs a file's bytes through the same file layer the store uses, then removes the copy:
// what any writer of those bytes pays on this disk, the floor the benchmarks set their figures against.
// Returns the seconds it took.
double plainCopy(const QString& from, const QString& to);
