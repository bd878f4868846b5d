/*
 * Offers three ways on from a vault that will not open, and reports the chosen one through a
 * callback given at construction. The two restoring choices act on one click. Erasing takes three
 * steps: expandErase() swaps the link for a form, confirmsErase() must accept the typed word, and
 * the button must then be clicked. Each route ends in choose(), which closes the sheet before it
 * runs the callback.
 */
#include "CantGetInSheet.h"

#include "ActionButton.h"
#include "ChoiceRow.h"
#include "TextLabel.h"
#include "Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

CantGetInSheet::CantGetInSheet(std::function<void()> onUseRecoveryKey, std::function<void()> onRestoreBackup,
                               std::function<void()> onDestroy, QWidget* parent)
    : Sheet(460, parent), onUseRecoveryKey_(std::move(onUseRecoveryKey)),
      onRestoreBackup_(std::move(onRestoreBackup)), onDestroy_(std::move(onDestroy)) {
    setWindowTitle(tr("Can't get in?"));

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(18);

    auto* title = new TextLabel(tr("Can't get in?"), TextStyle::title2, ThemeColor::foreground, this);
    title->weight(QFont::DemiBold);
    stack->addWidget(title);

    recoveryChoice_ = new ChoiceRow(
        QStringLiteral("key.horizontal.fill"), tr("I have my recovery key"),
        tr("Use if this computer's fingerprints or face changed. Your files are untouched — the key and "
           "your passphrase open them, and this computer is enrolled again automatically."),
        this);
    // The member is passed by reference at the time of the click; choose() makes the copy it
    // needs.
    connect(recoveryChoice_, &QAbstractButton::clicked, this, [this] { choose(onUseRecoveryKey_); });
    stack->addWidget(recoveryChoice_);

    backupChoice_ = new ChoiceRow(
        QStringLiteral("arrow.down.doc.fill"), tr("Restore from an encrypted backup…"),
        tr("Use if the vault itself is gone or unreadable. This replaces everything currently in the "
           "vault with the backup's contents."),
        this);
    connect(backupChoice_, &QAbstractButton::clicked, this, [this] { choose(onRestoreBackup_); });
    stack->addWidget(backupChoice_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Theme::setTextColor(divider, ThemeColor::border);
    stack->addWidget(divider);

    // The erase area consists of two sibling widgets in the same stack, of which one is shown at a
    // time: this short form first, the confirmation form after expandErase().
    collapsed_ = new QWidget(this);
    auto* collapsedStack = new QVBoxLayout(collapsed_);
    collapsedStack->setContentsMargins(0, 0, 0, 0);
    collapsedStack->setSpacing(18);
    auto* expand = new ActionButton(tr("Erase this vault…"), ActionButton::Look::link, collapsed_);
    expand->setObjectName(QStringLiteral("cantgetin-erase"));
    expand->setSymbolName(QStringLiteral("trash"));
    expand->setTint(ThemeColor::destructive);
    connect(expand, &QPushButton::clicked, this, &CantGetInSheet::expandErase);
    collapsedStack->addWidget(expand, 0, Qt::AlignLeft);
    collapsedStack->addWidget(new TextLabel(tr("Only if you have neither. Nothing survives it."),
                                            TextStyle::caption, ThemeColor::mutedForeground, collapsed_));
    stack->addWidget(collapsed_);

    expanded_ = new QWidget(this);
    auto* expandedStack = new QVBoxLayout(expanded_);
    expandedStack->setContentsMargins(0, 0, 0, 0);
    expandedStack->setSpacing(18);
    auto* heading =
        new TextLabel(tr("Erase this vault"), TextStyle::headline, ThemeColor::foreground, expanded_);
    heading->weight(QFont::DemiBold);
    expandedStack->addWidget(heading);
    expandedStack->addWidget(new TextLabel(
        tr("Every file is destroyed, along with the key that opens it. No passphrase or recovery key "
           "brings any of it back. An encrypted backup you exported earlier is not touched."),
        TextStyle::caption, ThemeColor::mutedForeground, expanded_));
    auto* confirmRow = new QHBoxLayout;
    typed_ = new QLineEdit(expanded_);
    typed_->setObjectName(QStringLiteral("destroy-confirm-field"));
    // The prompt can be translated but the accepted word is fixed in confirmsErase(), so a
    // translation has to keep ERASE as it is.
    typed_->setPlaceholderText(tr("Type ERASE to confirm"));
    typed_->setAccessibleName(tr("Type ERASE to confirm"));
    typed_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    confirmRow->addWidget(typed_, 1);
    eraseButton_ = new ActionButton(tr("Erase Vault"), ActionButton::Look::prominent, expanded_);
    eraseButton_->setObjectName(QStringLiteral("destroy-confirm-button"));
    eraseButton_->setTint(ThemeColor::destructive);
    // An empty field sends no textChanged at the start, so the button has to begin disabled here.
    eraseButton_->setEnabled(false);
    connect(typed_, &QLineEdit::textChanged, this,
            [this](const QString& text) { eraseButton_->setEnabled(confirmsErase(text)); });
    connect(eraseButton_, &QPushButton::clicked, this, [this] {
        // The text is checked again at the moment of the click, so erasing does not rest on the
        // button's enabled state alone.
        if (confirmsErase(typed_->text()))
            choose(onDestroy_);
    });
    confirmRow->addWidget(eraseButton_);
    expandedStack->addLayout(confirmRow);
    // A child hidden explicitly stays hidden when the sheet is shown; without this both forms
    // would appear together.
    expanded_->hide();
    stack->addWidget(expanded_);

    addButtonRow(stack);
}

// Strips spaces and tabs from both ends and ignores case. For " erase" followed by a tab, start
// becomes 1 and end 6, and the five characters between them match. Blanks inside the word or
// further words fail, and so does an input of blanks alone, where start meets end and nothing is
// left.
bool CantGetInSheet::confirmsErase(const QString& typed) {
    qsizetype start = 0;
    qsizetype end = typed.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && isBlank(typed.at(start)))
        ++start;
    while (end > start && isBlank(typed.at(end - 1)))
        --end;
    return typed.mid(start, end - start).toUpper() == u"ERASE";
}

bool CantGetInSheet::isEraseExpanded() const {
    // Reads the widget's own hidden flag. isVisible() would also be false while the sheet itself
    // is not on screen.
    return !expanded_->isHidden();
}

void CantGetInSheet::expandErase() {
    collapsed_->hide();
    expanded_->show();
    // Comes after show(), because a hidden field cannot take the keyboard focus at once.
    typed_->setFocus();
}

void CantGetInSheet::choose(const std::function<void()>& callback) {
    // The argument refers to a member of this sheet, so a copy keeps the callback usable even if
    // closing the sheet leads to its destruction. After accept() only this local copy is touched.
    // An empty callback just closes the sheet.
    const auto chosen = callback;
    accept();
    if (chosen)
        chosen();
}
