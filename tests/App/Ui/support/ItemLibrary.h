#pragma once

#include "ModelFixture.h"

#include <QDir>
#include <QFileInfo>

// A real model over a scratch vault, unlocked, into which a test imports files by name and contents.
struct ItemLibrary {
    ItemLibrary() {
        model = f.makeModel();
        ok = f.createUnlocked(*model);
    }
    // The imported item; an empty record when the import failed.
    VaultItem add(const QString& name, const QByteArray& contents) {
        const QString path = f.scratch.filePath(QStringLiteral("src/") + name);
        QDir().mkpath(QFileInfo(path).path());
        TestSupport::writeFile(path, contents);
        if (!ModelFixture::finished(model->importItems({path})))
            return {};
        for (const VaultItem& item : model->items())
            if (item.originalName == name)
                return item;
        return {};
    }
    // The model's record of the item, live or in the trash.
    VaultItem current(const QString& id) const {
        if (std::optional<VaultItem> live = model->item(id))
            return *live;
        for (const VaultItem& item : model->trashedItems())
            if (item.id == id)
                return item;
        return {};
    }
    QByteArray contents(const VaultItem& item) {
        QFuture<std::optional<QByteArray>> read = model->data(item);
        return ModelFixture::finished(read) && read.result() ? *read.result() : QByteArray("<none>");
    }
    // Waits for the edits queued so far, and the refreshes they started.
    bool settle() { return ModelFixture::finished(model->refresh()); }

    ModelFixture f;
    std::unique_ptr<VaultViewModel> model;
    bool ok = false;
};
