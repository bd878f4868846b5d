/*
 * Starts the vault's integrity checks and shows what the last one found, with the repairs that
 * apply to it. The constructor builds the rows once; from then on refresh() decides what is
 * visible, enabled and worded. A click only calls the model, and the section changes when one of
 * the model's two signals leads back to refresh(). No copy of the report is kept here, so the
 * model has to outlive the section.
 */
#include "MaintenanceSection.h"

#include "ActionButton.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MaintenanceSection::MaintenanceSection(VaultViewModel& model, QWidget* parent)
    : SettingsSection(tr("Maintenance"), parent), model_(model) {
    auto* checks = new QHBoxLayout;
    check_ = new ActionButton(tr("Check Vault Integrity"), ActionButton::Look::bordered, this);
    check_->setObjectName(QStringLiteral("integrity-check"));
    deep_ = new ActionButton(tr("Deep Check"), ActionButton::Look::bordered, this);
    deep_->setObjectName(QStringLiteral("integrity-deep-check"));
    checks->addWidget(check_);
    checks->addWidget(deep_);
    checks->addStretch(1);
    rows()->addLayout(checks);
    addProgressRow(model_, OperationProgress::Kind::integrityCheck, QStringLiteral("integrity-progress"));

    // The clean line and the findings are separate containers, so refresh() can hide a whole
    // outcome, icon or buttons included, with one call.
    clean_ = new QWidget(this);
    auto* cleanLine = new QHBoxLayout(clean_);
    cleanLine->setContentsMargins(0, 0, 0, 0);
    cleanLine->setSpacing(4);
    auto* tick = new QLabel(clean_);
    SymbolIcons::setSymbol(tick, u"checkmark.circle", 12, ThemeColor::mutedForeground);
    cleanLine->addWidget(tick, 0, Qt::AlignTop);
    cleanText_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, clean_);
    cleanText_->setObjectName(QStringLiteral("integrity-clean"));
    cleanLine->addWidget(cleanText_, 1);
    rows()->addWidget(clean_);

    findings_ = new QWidget(this);
    auto* stack = new QVBoxLayout(findings_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    findingLines_ = new TextLabel({}, TextStyle::caption, ThemeColor::foreground, findings_);
    findingLines_->setObjectName(QStringLiteral("integrity-findings"));
    stack->addWidget(findingLines_);
    auto* repairs = new QHBoxLayout;
    repair_ = new ActionButton({}, ActionButton::Look::bordered, findings_);
    repair_->setObjectName(QStringLiteral("integrity-repair"));
    dropBroken_ = new ActionButton(tr("Drop Broken Entries"), ActionButton::Look::prominent, findings_);
    dropBroken_->setTint(ThemeColor::destructive);
    dropBroken_->setObjectName(QStringLiteral("integrity-drop-broken"));
    repairs->addWidget(repair_);
    repairs->addWidget(dropBroken_);
    repairs->addStretch(1);
    stack->addLayout(repairs);
    rows()->addWidget(findings_);

    setFooter(tr("Compares the encrypted index with what is on disk. A deep check also decrypts every "
                 "file to prove it is readable \u2014 slower on a large vault."));

    connect(check_, &QPushButton::clicked, this, [this] { model_.checkIntegrity(false); });
    connect(deep_, &QPushButton::clicked, this, [this] { model_.checkIntegrity(true); });
    // Both buttons end in the same model call; the flag is true only for the destructive one,
    // which refresh() offers only when contents are missing.
    connect(repair_, &QPushButton::clicked, this, [this] { model_.repair(false); });
    connect(dropBroken_, &QPushButton::clicked, this, [this] { model_.repair(true); });
    connect(&model_, &VaultViewModel::integrityReportChanged, this, &MaintenanceSection::refresh);
    connect(&model_, &VaultViewModel::checkingIntegrityChanged, this, &MaintenanceSection::refresh);
    refresh();
}

// isVisibleTo(this) asks whether a row would show if the section did, so this works while the
// section is off screen, where isVisible() would be false for both rows. Splitting at newlines
// undoes the join in refresh(), which holds as long as no single finding contains a newline.
QStringList MaintenanceSection::reportLines() const {
    if (clean_->isVisibleTo(this))
        return {cleanText_->text()};
    if (findings_->isVisibleTo(this))
        return findingLines_->text().split(u'\n');
    return {};
}

void MaintenanceSection::refresh() {
    const bool checking = model_.checkingIntegrity();
    check_->setText(checking ? tr("Checking\u2026") : tr("Check Vault Integrity"));
    check_->setEnabled(!checking);
    deep_->setEnabled(!checking);

    const std::optional<Vault::IntegrityReport>& report = model_.integrityReport();
    // With no report both containers are hidden, and their old texts can stay as they are.
    clean_->setVisible(report && report->isClean());
    findings_->setVisible(report && !report->isClean());
    if (!report)
        return;
    cleanText_->setText(SettingsTexts::integrityClean(*report));
    findingLines_->setText(SettingsTexts::integrityLines(*report).join(u'\n'));
    // Orphaned data decides the label, though the click makes the same call either way. With 3
    // orphaned blobs and 1 unreachable folder the button reads "Remove Unreferenced Data"; with
    // the folder alone it reads "Repair"; with 2 missing blobs and nothing else "Repair" is
    // disabled and the drop button appears beside it.
    const bool orphans = !report->orphanedBlobs.isEmpty();
    repair_->setText(orphans ? tr("Remove Unreferenced Data") : tr("Repair"));
    repair_->setEnabled(orphans || !report->unreachableFolders.isEmpty());
    dropBroken_->setVisible(!report->missingBlobs.isEmpty());
}
