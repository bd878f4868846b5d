#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// Whether the library shows its items as a grid or as a list. The configuration keeps the raw value.
class BrowseLayout {
public:
    enum Case { grid, list };

    constexpr BrowseLayout(Case value) : value_(value) {}
    // Exactly "grid" or "list"; any other text (also "Grid") is no layout.
    static std::optional<BrowseLayout> fromRawValue(const QString& rawValue);
    // In the order the layout picker lists them.
    static constexpr std::array<BrowseLayout, 2> allCases() { return {grid, list}; }
    // True only for a present "list"; a missing or unknown stored value means the grid.
    static bool isList(const std::optional<QString>& rawValue);

    QString rawValue() const;
    QString title() const;
    // The name of the symbol image that stands for the layout.
    QString symbolName() const;

    constexpr operator Case() const { return value_; }

private:
    Case value_;
};

inline size_t qHash(BrowseLayout layout, size_t seed = 0) noexcept {
    return qHash(static_cast<int>(BrowseLayout::Case(layout)), seed);
}
