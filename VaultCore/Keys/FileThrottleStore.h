#pragma once

#include "Keys/ThrottleStore.h"

#include <QString>

// The throttle state as a file, by default "security.json" in the vault folder.
class FileThrottleStore : public ThrottleStore {
public:
    explicit FileThrottleStore(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    std::optional<QByteArray> load() const override;
    void save(const QByteArray& bytes) override;
    void clear() override;

private:
    QString path_;
};
