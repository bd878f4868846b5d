#pragma once

#include <QHash>
#include <QString>

#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

// The in-memory cache of decoded thumbnails, keyed by item id and bounded by an entry count and a total cost
// (a limit of 0 or less means none). The least recently used entries go first; a lookup may miss at any
// time, so callers always keep a way to make the value again. Safe to use from several threads.
template <typename Value>
class ThumbnailCache {
public:
    ThumbnailCache(qint64 countLimit, qint64 totalCostLimit)
        : countLimit_(countLimit), costLimit_(totalCostLimit) {}
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    std::optional<Value> object(const QString& key) {
        std::lock_guard guard(lock_);
        const auto found = index_.constFind(key);
        if (found == index_.constEnd())
            return std::nullopt;
        entries_.splice(entries_.begin(), entries_, *found);
        return (*found)->value;
    }

    void setObject(Value value, const QString& key, qint64 cost) {
        std::lock_guard guard(lock_);
        removeLocked(key);
        const qint64 stored = cost < 0 ? 0 : cost;
        entries_.push_front(Entry{key, std::move(value), stored});
        index_.insert(key, entries_.begin());
        totalCost_ += stored;
        evictLocked();
    }

    void removeObject(const QString& key) {
        std::lock_guard guard(lock_);
        removeLocked(key);
    }

    void removeAll() {
        std::lock_guard guard(lock_);
        entries_.clear();
        index_.clear();
        totalCost_ = 0;
    }

    qint64 count() const {
        std::lock_guard guard(lock_);
        return static_cast<qint64>(entries_.size());
    }

    qint64 totalCost() const {
        std::lock_guard guard(lock_);
        return totalCost_;
    }

    // Bytes of a decoded bitmap of four bytes per pixel at that scale; negative sizes count as 0, a scale
    // below 1 (or not a number) as 1, and the result is capped at 2^62.
    static qint64 cost(qint64 width, qint64 height, double scale) {
        const double w = width < 0 ? 0 : double(width);
        const double h = height < 0 ? 0 : double(height);
        const double s = scale > 1 ? scale : 1;
        const double c = h * w * s * s * 4;
        constexpr double cap = 4611686018427387904.0; // 2^62
        // An infinite scale with an empty size gives no number; such an image costs nothing.
        if (std::isnan(c))
            return 0;
        return c >= cap ? qint64(1) << 62 : static_cast<qint64>(c);
    }

private:
    struct Entry {
        QString key;
        Value value;
        qint64 cost;
    };
    using Iterator = typename std::list<Entry>::iterator;

    void removeLocked(const QString& key) {
        const auto found = index_.find(key);
        if (found == index_.end())
            return;
        totalCost_ -= (*found)->cost;
        entries_.erase(*found);
        index_.erase(found);
    }

    void evictLocked() {
        // A value that alone exceeds the cost limit is not kept either: the limits always hold.
        while (!entries_.empty() && ((countLimit_ > 0 && qint64(entries_.size()) > countLimit_) ||
                                     (costLimit_ > 0 && totalCost_ > costLimit_))) {
            const Entry& oldest = entries_.back();
            totalCost_ -= oldest.cost;
            index_.remove(oldest.key);
            entries_.pop_back();
        }
    }

    const qint64 countLimit_;
    const qint64 costLimit_;
    mutable std::mutex lock_;
    std::list<Entry> entries_; // most recently used first
    QHash<QString, Iterator> index_;
    qint64 totalCost_ = 0;
};
