#pragma once

#include "Records/LibraryRecords.h"

#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

class QAbstractItemView;
class VaultViewModel;

// Paints the library grid's tiles, item and folder alike, so that a grid of any size creates no widget per
// cell. A row is read through ItemRoles (ItemRoles.h). An item tile shows its thumbnail, else the symbol of
// its type, with the selection, cursor and video marks; a folder tile shows the folder symbol and its item
// count. The item's name is the tile's tooltip.
//
// Thumbnails: the model's cache is read first, on every paint; on a miss of an image or video the model is
// asked once for a cell that is painted (so only tiles on screen load), and the view is repainted when the
// answer comes. Other types never reach the model.
class ItemCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int defaultTileSide = 136;

    ItemCellDelegate(VaultViewModel& model, QAbstractItemView* view);

    void setTileSide(int side);
    int tileSide() const { return tileSide_; }
    // With a delay, missing thumbnails are gathered as tiles are painted and asked for in one batch that
    // long after the first of them, and only for the tiles still in view then, so that a fast scroll
    // through a large grid asks for few of the tiles it passed.
    void setThumbnailDelay(int milliseconds);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // What a tile shows, as paint() draws it.
    enum class Content { image, loading, placeholder };
    enum class Badge { none, unselected, selected };
    struct TileLook {
        Content content = Content::placeholder;
        QString symbol;                // the placeholder's symbol
        bool emphasisedBorder = false; // 2.5 points "primary" rather than 1 point "border"
        bool cursorRing = false;
        bool videoBadge = false;
        Badge selectionBadge = Badge::none;
        QString countText; // folders: the item count, empty for 0
    };
    // Reads the cache and may start a thumbnail load, as a paint does.
    TileLook look(const QModelIndex& index) const;
    // The thumbnail loads asked of the model so far.
    int thumbnailRequests() const { return thumbnailRequests_; }

Q_SIGNALS:
    // A thumbnail load answered (with or without an image); the view has been asked to repaint.
    void thumbnailArrived(const QString& id);

private:
    // What a type gives a tile, worked out once per type.
    struct TypeLook {
        QString symbol;
        bool isVideo = false;
        bool canHaveThumbnail = false;
    };
    const TypeLook& typeLook(const QString& typeIdentifier) const;
    // The name as a caption `width` wide shows it.
    const QString& caption(const QString& name, int width) const;
    static constexpr qsizetype captionCacheSize = 4096;

    TileLook itemLook(const VaultItem& item, const QModelIndex& index, QImage* thumbnail) const;
    void requestThumbnail(const VaultItem& item) const;
    void wantThumbnail(const VaultItem& item, const QModelIndex& index) const;
    void requestWantedThumbnails();
    void paintItem(QPainter& painter, const QRect& cell, const VaultItem& item,
                   const QModelIndex& index) const;
    void paintFolder(QPainter& painter, const QRect& cell, const VaultFolder& folder,
                     const QModelIndex& index) const;

    VaultViewModel& model_;
    QPointer<QAbstractItemView> view_;
    int tileSide_ = defaultTileSide;
    // Loads under way, and ids whose load answered without an image (their symbol shows). Forgotten when the
    // library changes, since a replaced content may have a thumbnail now.
    mutable QSet<QString> pending_;
    mutable QSet<QString> withoutThumbnail_;
    mutable int thumbnailRequests_ = 0;
    // Painted tiles waiting out the delay, by item id.
    mutable QHash<QString, QPersistentModelIndex> wanted_;
    QTimer* wantedTimer_ = nullptr;
    mutable QHash<QString, TypeLook> types_;
    mutable QHash<QString, QString> captions_;
    mutable int captionsWidth_ = -1;
};
