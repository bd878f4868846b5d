/*
 * Asks a yes-or-no question through a message box run by ModalSession, or answers it at once from
 * a stored answer. setNextAnswer() fills that slot and confirm() empties it, so one stored answer
 * serves one question. The slot and the last title are static, shared by all callers.
 */
#include "MessageBoxes.h"

#include "ModalSession.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
std::optional<bool>& nextAnswer() {
    static std::optional<bool> answer;
    return answer;
}
QString& lastTitle() {
    static QString title;
    return title;
}
} // namespace

bool MessageBoxes::confirm(QWidget* parent, const QString& title, const QString& text,
                           const QString& confirmTitle, bool destructive) {
    if (nextAnswer()) {
        lastTitle() = title;
        return *std::exchange(nextAnswer(), std::nullopt);
    }
    auto* box = new QMessageBox(parent);
    box->setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setText(title);
    box->setInformativeText(text);
    QPushButton* confirmButton =
        box->addButton(confirmTitle, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("MessageBoxes", "Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on Cancel, so a stray key press does not confirm.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // No value comes back when a lock ended the dialog or it was refused, which counts as not
    // confirmed.
    return ModalSession::run(box, [confirmButton](QMessageBox& shown,
                                                  int) { return shown.clickedButton() == confirmButton; })
        .value_or(false);
}

void MessageBoxes::setNextAnswer(bool confirmed) {
    nextAnswer() = confirmed;
}

void MessageBoxes::clearAnswer() {
    nextAnswer().reset();
}

QString MessageBoxes::lastQuestion() {
    return lastTitle();
}
