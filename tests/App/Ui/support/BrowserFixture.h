#pragma once

#include "LibraryBrowser.h"
#include "ModelFixture.h"

#include <QtTest>

#include <functional>
#include <memory>

// A real view model over a scratch vault, filled through the engine while the model holds it locked, then
// unlocked, with a library browser on it.
class BrowserFixture {
public:
    // Creates the vault, lets `fill` write into it, unlocks it and makes the browser.
    bool open(const std::function<void(Vault&)>& fill = {}) {
        model = fixture.makeModel();
        if (!fixture.createUnlocked(*model))
            return false;
        if (fill) {
            model->lock();
            fixture.withEngine(fill);
            if (!fixture.unlock(*model))
                return false;
        }
        browser = std::make_unique<LibraryBrowser>(*model);
        return true;
    }

    // Waits until the queue has run what is on it and the main thread has taken the results.
    void idle() {
        for (int i = 0; i < 3; ++i) {
            fixture.queue->runAndWait([] {});
            ModelFixture::settle();
        }
    }

    template <class T>
    static bool finished(QFuture<T> future) {
        return ModelFixture::finished(future);
    }

    // The names shown, by kind of row.
    QStringList names(VisibleLists::Kind kind) const {
        const VisibleLists& lists = browser->lists();
        QStringList names;
        for (qsizetype row = 0; row < lists.size(); ++row)
            if (lists.kind(row) == kind)
                names.append(lists.name(row));
        return names;
    }
    // The row of an entry in what a browser (this fixture's, unless another is given) shows; -1 if none.
    qsizetype rowNamed(const QString& name, const LibraryBrowser* in = nullptr) const {
        const VisibleLists& lists = (in ? in : browser.get())->lists();
        for (qsizetype row = 0; row < lists.size(); ++row)
            if (lists.name(row) == name)
                return row;
        return -1;
    }
    // The id of a folder or item, live or trashed.
    QString idNamed(const QString& name) const {
        if (const auto folder = folderNamed(name))
            return folder->id;
        for (const VaultFolder& folder : model->trashedFolders())
            if (folder.name == name)
                return folder.id;
        const auto item = itemNamed(name);
        return item ? item->id : QString();
    }
    // A filter by a short name: "home", "all", "photos", "videos", "documents", "trash", "tag:<tag>" or
    // "folder:<name>" (live or trashed).
    LibraryFilter filterNamed(const QString& text) const {
        if (text == u"home")
            return LibraryFilter::home();
        if (text == u"all")
            return LibraryFilter::of(LibraryFilter::Kind::all);
        if (text == u"photos")
            return LibraryFilter::of(LibraryFilter::Kind::photos);
        if (text == u"videos")
            return LibraryFilter::of(LibraryFilter::Kind::videos);
        if (text == u"documents")
            return LibraryFilter::of(LibraryFilter::Kind::documents);
        if (text == u"trash")
            return LibraryFilter::of(LibraryFilter::Kind::trash);
        if (text.startsWith(u"tag:"))
            return LibraryFilter::tag(text.mid(4));
        return LibraryFilter::folder(idNamed(text.mid(7)));
    }
    std::optional<VaultFolder> folderNamed(const QString& name) const {
        for (const VaultFolder& folder : model->folders())
            if (folder.name == name)
                return folder;
        return std::nullopt;
    }
    std::optional<VaultItem> itemNamed(const QString& name) const {
        for (const VaultItem& item : model->items())
            if (item.originalName == name)
                return item;
        for (const VaultItem& item : model->trashedItems())
            if (item.originalName == name)
                return item;
        return std::nullopt;
    }

    // An item of the vault with these contents' name, filed and tagged as asked.
    static VaultItem addItem(Vault& vault, const QString& name, const std::optional<QString>& folder = {},
                             const QStringList& tags = {},
                             const QString& type = QStringLiteral("public.plain-text")) {
        VaultItem item = vault.importData(QByteArray("contents of ") + name.toUtf8(), name, type, folder);
        if (!tags.isEmpty()) {
            item.tags = tags;
            vault.updateItem(item);
        }
        return item;
    }

    // The library most browser tests look at:
    //   Home: folders Old, Work; items report.pdf [Tax], Holiday.jpg [tax], clip.mov, mystery.xyz,
    //         "  spaced.txt", 2024 taxes.txt
    //   Work: folder Reports; item notes.txt.  Work/Reports: deep budget.txt [Finance]
    //   Trash: old draft.txt [budget] and the folder Scrap.
    static void sampleLibrary(Vault& vault) {
        const VaultFolder work = vault.createFolder(QStringLiteral("Work"));
        const VaultFolder reports = vault.createFolder(QStringLiteral("Reports"), work.id);
        vault.createFolder(QStringLiteral("Old"));
        const VaultFolder scrap = vault.createFolder(QStringLiteral("Scrap"));
        addItem(vault, QStringLiteral("report.pdf"), {}, {QStringLiteral("Tax")},
                QStringLiteral("com.adobe.pdf"));
        addItem(vault, QStringLiteral("Holiday.jpg"), {}, {QStringLiteral("tax")},
                QStringLiteral("public.jpeg"));
        addItem(vault, QStringLiteral("clip.mov"), {}, {}, QStringLiteral("com.apple.quicktime-movie"));
        addItem(vault, QStringLiteral("mystery.xyz"), {}, {}, QStringLiteral("org.example.unknown"));
        addItem(vault, QStringLiteral("  spaced.txt"));
        addItem(vault, QStringLiteral("2024 taxes.txt"));
        addItem(vault, QStringLiteral("notes.txt"), work.id);
        addItem(vault, QStringLiteral("deep budget.txt"), reports.id, {QStringLiteral("Finance")});
        const VaultItem draft =
            addItem(vault, QStringLiteral("old draft.txt"), {}, {QStringLiteral("budget")});
        vault.trashItems({draft});
        vault.trashFolder(scrap);
    }

    ModelFixture fixture;
    std::unique_ptr<VaultViewModel> model;
    std::unique_ptr<LibraryBrowser> browser;
};
