#pragma once

#include <QByteArray>

#include <optional>

// Where the unlock throttle keeps its state between runs. No operation reports an error: a store that cannot
// be read acts as empty, and a failed save or clear is dropped.
class ThrottleStore {
public:
    virtual ~ThrottleStore() = default;
    virtual std::optional<QByteArray> load() const = 0;
    virtual void save(const QByteArray& bytes) = 0;
    virtual void clear() = 0;
};
