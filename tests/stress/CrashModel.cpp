/*
 * Rebuilds the expected state of the vault by replaying journal lines in order. A begin line only
 * parks its step as pending; the items, backups and restores change when a done or settle line
 * resolves it through apply. One step at most is pending at a time, and the line that resolves it
 * must carry its sequence number. A line that breaks these rules throws CrashJournalError and ends
 * the replay, so no partly built model is returned.
 */
#include "CrashModel.h"

#include <QUrl>

namespace {

void require(bool condition, const QString& message) {
    if (!condition)
        throw CrashJournalError(message.toStdString());
}

void requireArgs(const CrashStep& step, qsizetype count) {
    require(step.args.size() == count, QStringLiteral("step %1 (%2) has %3 arguments, expected %4")
                                           .arg(step.seq)
                                           .arg(step.op)
                                           .arg(step.args.size())
                                           .arg(count));
}

} // namespace

// A space becomes %20, which lets a line be split at its spaces. Empty text is written as a lone
// "%", a token real text cannot produce because its percent signs become %25.
QString CrashModel::encode(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("%");
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString CrashModel::decode(const QString& token) {
    if (token == QStringLiteral("%"))
        return QString();
    return QUrl::fromPercentEncoding(token.toLatin1());
}

// Only the arguments are encoded; the verb and the operation must not contain spaces.
QString CrashModel::line(const QString& verb, const CrashStep& step) {
    QStringList tokens{verb, QString::number(step.seq), step.op};
    for (const QString& argument : step.args)
        tokens.append(encode(argument));
    return tokens.join(u' ');
}

// Groups related operations under the kind that covers them. Others keep their own name, so a kill
// during "thumbnail" is counted under a name that kinds() does not list and that no goal depends
// on.
QString CrashModel::kindOf(const QString& op) {
    if (op == u"untrash")
        return QStringLiteral("trash");
    if (op == u"empty")
        return QStringLiteral("delete");
    if (op == u"restoreversion" || op == u"discardversions")
        return QStringLiteral("replace");
    return op;
}

QStringList CrashModel::kinds() {
    return {QStringLiteral("import"), QStringLiteral("replace"), QStringLiteral("rename"),
            QStringLiteral("trash"),  QStringLiteral("delete"),  QStringLiteral("passphrase"),
            QStringLiteral("backup"), QStringLiteral("restore")};
}

// Starts from an empty model each time, and adds the text of the offending line to the error.
CrashModel CrashModel::replay(const QStringList& lines) {
    CrashModel model;
    for (const QString& text : lines) {
        if (text.isEmpty())
            continue;
        try {
            model.applyLine(text.split(u' '));
        } catch (const CrashJournalError& error) {
            throw CrashJournalError("journal line \"" + text.toStdString() + "\": " + error.what());
        }
    }
    return model;
}

void CrashModel::applyLine(const QStringList& tokens) {
    const QString& verb = tokens.first();
    if (verb == u"start")
        return;
    if (verb == u"create") {
        // The create line may occur once and must come before every step, as it supplies the first
        // passphrase.
        require(tokens.size() == 2 && !created, QStringLiteral("misplaced create"));
        passphrase = decode(tokens[1]);
        created = true;
        return;
    }
    require(created, QStringLiteral("step before create"));
    if (verb == u"checked") {
        require(tokens.size() == 2, QStringLiteral("malformed checked line"));
        checkedSeq = tokens[1].toLongLong();
        return;
    }
    require(tokens.size() >= 3, QStringLiteral("short line"));
    bool ok = false;
    const std::int64_t seq = tokens[1].toLongLong(&ok);
    require(ok, QStringLiteral("bad sequence number"));
    if (verb == u"begin") {
        // An interrupted step has to be settled before the next one begins; otherwise it would be
        // unclear whether its effect belongs in the model.
        require(!pending,
                QStringLiteral("a step began while step %1 was unsettled").arg(pending ? pending->seq : 0));
        // Numbers must rise but may leave gaps. As lastSeq starts at 0, the first step needs at
        // least 1.
        require(seq > lastSeq, QStringLiteral("sequence numbers go backwards"));
        CrashStep step{seq, tokens[2], {}};
        for (qsizetype i = 3; i < tokens.size(); ++i)
            step.args.append(decode(tokens[i]));
        pending = step;
        lastSeq = seq;
        return;
    }
    require(pending && pending->seq == seq, QStringLiteral("%1 of a step that is not pending").arg(verb));
    if (verb == u"done") {
        // The arguments come from the done line, not from the begin line, because some are known
        // only afterwards, such as the id of an imported item.
        CrashStep step{seq, tokens[2], {}};
        require(step.op == pending->op, QStringLiteral("done names another operation"));
        for (qsizetype i = 3; i < tokens.size(); ++i)
            step.args.append(decode(tokens[i]));
        pending.reset();
        apply(step);
        return;
    }
    if (verb == u"settle") {
        // "none" drops the step without a trace. For the other verdicts the step is put back
        // first, because completed() reads it from pending.
        const CrashStep settled = *pending;
        pending.reset();
        if (tokens[2] == u"none")
            return;
        pending = settled;
        CrashStep step = completed(
            tokens.size() > 3 && tokens[2] == u"applied" ? std::optional(decode(tokens[3])) : std::nullopt);
        pending.reset();
        // "kept" travels as an extra last argument that only restoreversion accepts. On another
        // operation it makes the argument check in apply fail.
        if (tokens[2] == u"kept")
            step.args.append(QStringLiteral("kept"));
        else
            require(tokens[2] == u"applied", QStringLiteral("unknown verdict"));
        apply(step);
        return;
    }
    require(false, QStringLiteral("unknown verb"));
}

// Needs a pending step and leaves it pending. For an import the new id goes in front, so begin
// arguments (sha, name) become (id, sha, name); other steps keep theirs unchanged.
CrashStep CrashModel::completed(const std::optional<QString>& newId) const {
    require(pending.has_value(), QStringLiteral("nothing pending"));
    CrashStep step = *pending;
    if (step.op == u"import") {
        require(newId.has_value(), QStringLiteral("an applied import needs its id"));
        step.args.prepend(*newId);
    }
    return step;
}

// Runs for finished steps and for those settled as applied or kept. Argument counts are checked
// before use, and an unknown operation throws.
void CrashModel::apply(const CrashStep& step) {
    const QString& op = step.op;
    const auto item = [&](const QString& id) -> CrashItem& {
        // Throws for an id that is not in the model, so a change to a missing item shows up as a
        // journal error.
        auto found = items.find(id);
        require(found != items.end(),
                QStringLiteral("step %1 (%2) names unknown item %3").arg(step.seq).arg(op, id));
        return *found;
    };
    if (op == u"import") {
        requireArgs(step, 3);
        require(!items.contains(step.args[0]), QStringLiteral("import of a known id"));
        // The journal gives the fingerprint before the name, while CrashItem takes the name first,
        // hence args[2] before args[1].
        items.insert(step.args[0],
                     CrashItem{step.args[0], step.args[2], step.args[1], false, {}, std::nullopt});
    } else if (op == u"thumbnail") {
        requireArgs(step, 2);
        item(step.args[0]).thumbnailSha = step.args[1];
    } else if (op == u"replace") {
        requireArgs(step, 2);
        CrashItem& changed = item(step.args[0]);
        // The old contents become the newest version and the oldest ones beyond the limit of 3
        // drop out: versions a, b, c with current d, replaced by e, become b, c, d with current e.
        // The thumbnail belonged to the old contents, so it is cleared.
        changed.versionShas.append(changed.sha);
        while (changed.versionShas.size() > versionLimit)
            changed.versionShas.removeFirst();
        changed.sha = step.args[1];
        changed.thumbnailSha.reset();
    } else if (op == u"restoreversion") {
        // A third argument "kept": the replacement was stored, the version's removal not yet.
        require(step.args.size() == 2 || (step.args.size() == 3 && step.args[2] == u"kept"),
                QStringLiteral("malformed restoreversion"));
        CrashItem& changed = item(step.args[0]);
        bool ok = false;
        const qsizetype position = step.args[1].toLongLong(&ok);
        require(ok && position >= 0 && position < changed.versionShas.size(),
                QStringLiteral("restore of an unknown version"));
        // As a replacement with the version's contents; the version itself leaves the list unless the
        // replacement pruned it already.
        const QString restored = changed.versionShas[position];
        // With versions a, b, c and current d, restoring position 1 gives a, b, c, d, then b, c, d
        // after pruning one. Position 1 - 1 = 0 is removed, which leaves c, d with current b.
        changed.versionShas.append(changed.sha);
        qsizetype pruned = 0;
        while (changed.versionShas.size() > versionLimit) {
            changed.versionShas.removeFirst();
            ++pruned;
        }
        // Restoring position 0 of a full list needs no removal, since pruning has already dropped
        // that version. With "kept" the version stays in the list as well.
        if (position >= pruned && step.args.size() == 2)
            changed.versionShas.removeAt(position - pruned);
        changed.sha = restored;
        changed.thumbnailSha.reset();
    } else if (op == u"discardversions") {
        requireArgs(step, 1);
        item(step.args[0]).versionShas.clear();
    } else if (op == u"rename") {
        requireArgs(step, 2);
        item(step.args[0]).name = step.args[1];
    } else if (op == u"trash" || op == u"untrash") {
        requireArgs(step, 1);
        item(step.args[0]).trashed = op == u"trash";
    } else if (op == u"delete") {
        requireArgs(step, 1);
        // Removing an id that is not there does nothing, unlike the lookups through item().
        items.remove(step.args[0]);
    } else if (op == u"empty") {
        requireArgs(step, 1);
        // The ids arrive as one argument joined by commas; an empty argument removes nothing.
        for (const QString& id : step.args[0].split(u',', Qt::SkipEmptyParts))
            items.remove(id);
    } else if (op == u"passphrase") {
        requireArgs(step, 1);
        passphrase = step.args[0];
    } else if (op == u"backup") {
        requireArgs(step, 2);
        // Stores the items as they are at this step, so later changes to the library do not alter
        // what the backup is expected to hold.
        backups.append(CrashBackup{step.seq, step.args[0], step.args[1], items});
    } else if (op == u"dropbackup") {
        requireArgs(step, 1);
        backups.removeIf([&](const CrashBackup& backup) { return backup.path == step.args[0]; });
    } else if (op == u"restore") {
        requireArgs(step, 3);
        // Finds the oldest backup with this path. One removed by dropbackup can no longer be
        // restored from.
        const auto source = std::find_if(backups.cbegin(), backups.cend(), [&](const CrashBackup& backup) {
            return backup.path == step.args[1];
        });
        require(source != backups.cend(), QStringLiteral("restore of an unknown backup"));
        // The expected contents are those of the backup, not the current items, and the restored
        // vault has its own passphrase.
        restores.append(CrashRestore{step.seq, step.args[0], step.args[2], source->items});
    } else if (op == u"droprestore") {
        requireArgs(step, 1);
        restores.removeIf([&](const CrashRestore& restore) { return restore.root == step.args[0]; });
    } else {
        require(false, QStringLiteral("unknown operation %1").arg(op));
    }
}
