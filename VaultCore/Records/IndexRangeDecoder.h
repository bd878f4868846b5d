#pragma once

#include "Records/VaultIndex.h"

#include <cstddef>
#include <functional>
#include <memory>

// Reads the plaintext of a library index with its list of items cut into ranges, each range parsed and
// built on a thread of its own: at 100,000 items one parse of the whole document, and the fresh pages it
// fills, are most of an unlock.
//
// The cuts are found by looking for where one item of the form the index is written in begins; nothing
// found that way is trusted. Each range is parsed in full as a list of its own, and so is the document with
// an empty list in place of the items. When all of them are valid and each range holds at least one record,
// the whole document is valid and its items are those of the ranges in order, however the cuts fell. A
// document of another form, or one that fails anywhere, is read again as one document, so that it reads, or
// fails, exactly as the whole-document reader (VaultIndex::fromJson) has it.
//
// Keeps its parsers and buffers between calls, and wipes what a call wrote in them before it returns. One
// call at a time.
class IndexRangeDecoder {
public:
    IndexRangeDecoder();
    ~IndexRangeDecoder();
    IndexRangeDecoder(const IndexRangeDecoder&) = delete;
    IndexRangeDecoder& operator=(const IndexRangeDecoder&) = delete;

    // How many ranges suit a plaintext of `length` bytes on this machine; 1 reads it as one document.
    static int rangesFor(std::size_t length);

    // Readies, ahead of a decode of a plaintext of about `length` bytes in `ranges` ranges, the memory that
    // the decode would meet fresh: the ranges' copies and parsers, and on each range's thread a reserve of
    // heap for the records it will build (advice: the threads of the decode take over the heaps of the
    // threads that end here). The calling thread's own share is left to the caller. Nothing for one range;
    // `stopped` ends it between steps.
    void prepare(std::size_t length, int ranges, const std::function<bool()>& stopped = {});
    // How much heap the records built from `length` bytes of the index take, about.
    static std::size_t recordHeapFor(std::size_t length);
    // How much of its own heap the thread that calls decode() uses for a plaintext of `length` bytes in
    // `ranges` ranges, about: the first range's records and the list of all of them.
    static std::size_t callerHeapFor(std::size_t length, int ranges);

    // Cuts the items into at most `ranges` ranges. `json` must be followed by simdjson::SIMDJSON_PADDING
    // readable bytes beyond `length`. Throws JsonDecodeError where VaultIndex::fromJson does; the schema
    // version is not judged here.
    VaultIndex decode(const char* json, std::size_t length, int ranges,
                      const VaultFolder::Clock& clock = Timestamp::now);

private:
    struct Memory;
    std::unique_ptr<Memory> memory_;
};
