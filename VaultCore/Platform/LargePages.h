#pragma once

#include <cstddef>

// Where page faults are costly (virtual machines), filling a fresh buffer of tens of megabytes 4 KiB page by
// 4 KiB page can take longer than the work done on it. For such buffers the kernel is asked to use huge pages
// before they are first touched.
namespace LargePages {
// Advice only: buffers below a few megabytes are left alone, and a refusal changes nothing.
void advise(void* data, std::size_t size);
} // namespace LargePages
