/*
 * Converts the layout to and from its stored text and supplies its title and symbol name.
 */
#include "BrowseLayout.h"

std::optional<BrowseLayout> BrowseLayout::fromRawValue(const QString& rawValue) {
    for (const BrowseLayout layout : allCases()) {
        if (layout.rawValue() == rawValue) {
            return layout;
        }
    }
    return std::nullopt;
}

bool BrowseLayout::isList(const std::optional<QString>& rawValue) {
    return rawValue && *rawValue == u"list";
}

// fromRawValue matches against these texts and isList repeats "list" itself, so changing one here
// affects how saved settings are read.
QString BrowseLayout::rawValue() const {
    return value_ == grid ? QStringLiteral("grid") : QStringLiteral("list");
}

QString BrowseLayout::title() const {
    return value_ == grid ? QStringLiteral("Grid") : QStringLiteral("List");
}

QString BrowseLayout::symbolName() const {
    return value_ == grid ? QStringLiteral("square.grid.2x2") : QStringLiteral("list.bullet");
}
