#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class ProgressSpinner;
class VaultViewModel;

// Pinned below the sidebar list: how many files the vault holds and their size; the space the Trash and the
// earlier versions take, while either takes any; and the content-indexing backlog while there is one. Every
// figure comes from the model's library snapshot (0 without an open vault); nothing is summed here.
class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFooter(VaultViewModel& model, QWidget* parent = nullptr);

    // "3 files · 1.2 MB"
    static QString filesLine(std::int64_t files, std::int64_t bytes);
    // "2 KB in Trash · 1 MB in versions", with either part only while it is above 0; empty when neither is.
    static QString storageLine(std::int64_t trashedBytes, std::int64_t versionBytes);
    // "Indexing 12…"
    static QString indexingLine(std::int64_t backlog);
    static QString indexingHelp();

    QLabel* filesLabel() const { return files_; }
    QLabel* storageLabel() const { return storage_; }
    QLabel* indexingLabel() const { return indexing_; }
    QWidget* indexingRow() const { return indexingRow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    VaultViewModel& model_;
    QLabel* files_;
    QLabel* storage_;
    QWidget* indexingRow_;
    ProgressSpinner* spinner_;
    QLabel* indexing_;
};
