#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>

// One item as the crash driver last saw it finished: what the vault must hold for it after any kill.
struct CrashItem {
    QString id;
    QString name;
    QString sha; // fingerprint of the current contents
    bool trashed = false;
    QStringList versionShas; // earlier contents, oldest first, pruned as the vault prunes them
    std::optional<QString> thumbnailSha;
    bool operator==(const CrashItem&) const = default;
};

using CrashItems = QMap<QString, CrashItem>;

// A finished backup and the library it was taken of.
struct CrashBackup {
    std::int64_t seq = 0; // the step that made it
    QString path;
    QString passphrase;
    CrashItems items;
};

// A finished restore: a vault of its own, which must hold what its backup held.
struct CrashRestore {
    std::int64_t seq = 0;
    QString root;
    QString passphrase;
    CrashItems items;
};

// One operation of the driver as the journal names it.
struct CrashStep {
    std::int64_t seq = 0;
    QString op;
    QStringList args;
};

class CrashJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the driver reported finished, rebuilt from its journal. The journal's lines:
//   create <passphrase>
//   begin <seq> <op> <args...>      before an operation starts
//   done <seq> <op> <args...>       after it returned
//   settle <seq> applied [<id>]     the checker's verdict on an operation a kill cut short
//   settle <seq> none
//   checked <seq>                   the checker passed with every step up to <seq> settled
//   start <seed> <kind>             a driver run (ignored here)
// Every argument is percent-encoded, so names and passphrases may hold spaces.
class CrashModel {
public:
    static constexpr std::int64_t versionLimit = 3;

    CrashItems items;
    QString passphrase;
    QList<CrashBackup> backups;   // oldest first
    QList<CrashRestore> restores; // oldest first
    std::optional<CrashStep> pending;
    std::int64_t lastSeq = 0;
    std::int64_t checkedSeq = 0; // backups and restores up to this step were restored or opened already
    bool created = false;

    static CrashModel replay(const QStringList& lines);
    // The model once `step` took effect; `step.args` are the ones its "done" line carries.
    void apply(const CrashStep& step);
    // The "done" arguments of the pending step had it finished; `newId` names an imported item.
    CrashStep completed(const std::optional<QString>& newId = std::nullopt) const;

    // The kind of operation a step counts under in the kill tally.
    static QString kindOf(const QString& op);
    static QStringList kinds(); // the kinds every long run must reach its kill count in

    static QString encode(const QString& text);
    static QString decode(const QString& token);
    static QString line(const QString& verb, const CrashStep& step);

private:
    void applyLine(const QStringList& tokens);
};
