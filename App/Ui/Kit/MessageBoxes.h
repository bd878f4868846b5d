#pragma once

#include <QString>

#include <optional>

class QWidget;

// Confirmations that ask before something cannot be undone. The dialog names the action on its confirming
// button (drawn as destructive when asked) and offers "Cancel"; a lock while it is open answers "Cancel"
// (ModalSession). Tests set the next answer instead of clicking: while one is set no dialog is shown and the
// question is recorded.
class MessageBoxes {
public:
    static bool confirm(QWidget* parent, const QString& title, const QString& text,
                        const QString& confirmTitle, bool destructive);

    static void setNextAnswer(bool confirmed);
    static void clearAnswer();
    // The title of the last question answered from the seam.
    static QString lastQuestion();
};
