#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// What the library browser shows; also the selection of its sidebar. Home is `folder` without an id: the
// top level only, a different place from `all`.
struct LibraryFilter {
    // In declaration order; the order is part of the hash.
    enum class Kind { all, photos, videos, documents, folder, tag, trash };

    Kind kind = Kind::folder;
    // The folder's id (none: Home) for `folder`, the tag for `tag`; unused otherwise.
    std::optional<QString> value;

    static LibraryFilter home() { return {Kind::folder, std::nullopt}; }
    static LibraryFilter folder(const std::optional<QString>& id) { return {Kind::folder, id}; }
    static LibraryFilter tag(const QString& tag) { return {Kind::tag, tag}; }
    static LibraryFilter of(Kind kind) { return {kind, std::nullopt}; }

    bool isHome() const { return kind == Kind::folder && !value; }
    bool isFolder() const { return kind == Kind::folder; }
    bool isTrash() const { return kind == Kind::trash; }
    // The open folder's id: a folder filter with an id.
    std::optional<QString> folderId() const { return kind == Kind::folder ? value : std::nullopt; }
    // What the sidebar and the content area call the filter: "Home", "Folder" for any folder (never its
    // name), the tag itself, "All Items", "Photos", "Videos", "Documents", "Trash".
    QString title() const;

    bool operator==(const LibraryFilter& other) const {
        if (kind != other.kind)
            return false;
        return (kind == Kind::folder || kind == Kind::tag) ? value == other.value : true;
    }
};

size_t qHash(const LibraryFilter& filter, size_t seed = 0);
