#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class LibrarySnapshot;
class VisibleLists;

// The texts of the list's item rows (type symbol, tags, size, modification day), made once per library
// snapshot, at the first paint of each row, and kept by the item's place in that snapshot: scrolling a list
// of 100,000 items formats no date and joins no tags twice. A new snapshot starts afresh.
class ItemRowTexts {
public:
    struct Texts {
        QString symbol;
        QString tags; // joined with ", "; empty without tags
        QString size;
        QString date;
    };

    // The texts of an item row of `lists`.
    const Texts& of(const VisibleLists& lists, qsizetype row);

private:
    const LibrarySnapshot* library_ = nullptr;
    std::uint64_t generation_ = 0;
    std::vector<std::unique_ptr<const Texts>> live_;
    std::vector<std::unique_ptr<const Texts>> trashed_;
};
