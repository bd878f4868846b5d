/*
 * Builds a centred column of symbol, heading, text and a row of buttons that call straight into
 * the browser or its model. The buttons are made once and kept; follow() shows or hides the camera
 * one, first at the end of construction and then before every show of the page. visibleButtons()
 * reports which of them remain.
 */
#include "EmptyVaultState.h"

#include "ActionButton.h"
#include "LibraryBrowser.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

EmptyVaultState::EmptyVaultState(LibraryBrowser& browser, QWidget* parent)
    : QWidget(parent), browser_(browser) {
    setObjectName(QStringLiteral("empty-vault"));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->addStretch(1);
    auto* symbol = new QLabel(this);
    SymbolIcons::setSymbol(symbol, QStringLiteral("lock.rectangle.stack"), 44, ThemeColor::mutedForeground);
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);
    auto* heading = new TextLabel(title(), TextStyle::title2, ThemeColor::foreground, this);
    heading->weight(QFont::DemiBold).centred();
    heading->setObjectName(QStringLiteral("empty-vault-title"));
    stack->addWidget(heading);
    auto* text = new TextLabel(message(), TextStyle::subheadline, ThemeColor::mutedForeground, this);
    text->centred();
    // Wrapped at 360, the widest it may be, on as many lines as that takes.
    text->setFixedWidth(360);
    // The height of wrapped text depends on its width, so it is asked for at the fixed 360.
    text->setMinimumHeight(text->heightForWidth(360));
    stack->addWidget(text, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // Every button goes through here, so buttons_ holds them in the order of the row.
    const auto add = [&](const QString& name, const QString& title, ActionButton::Look look) {
        auto* button = new ActionButton(title, look, this);
        button->setObjectName(name);
        button->setLarge(true);
        row->addWidget(button);
        buttons_.append(button);
        return button;
    };
    // The lambdas copy this pointer, and the browser is also the context object, so the
    // connections end when it is destroyed.
    LibraryBrowser* shown = &browser_;
    connect(add(QStringLiteral("empty-vault-add-files"), tr("Add Files…"), ActionButton::Look::prominent),
            &QPushButton::clicked, shown, [shown] { shown->model().presentImportPanel(); });
    connect(add(QStringLiteral("empty-vault-add-photos"), tr("Add Photos…"), ActionButton::Look::bordered),
            &QPushButton::clicked, shown, [shown] { shown->setShowPhotoPicker(true); });
    takePhoto_ =
        add(QStringLiteral("empty-vault-take-photo"), tr("Take Photo…"), ActionButton::Look::bordered);
    connect(takePhoto_, &QPushButton::clicked, shown, [shown] { shown->setShowCamera(true); });
    connect(add(QStringLiteral("empty-vault-new-folder"), tr("New Folder"), ActionButton::Look::bordered),
            &QPushButton::clicked, shown, [shown] { shown->requestNewFolder(); });
    row->addStretch(1);
    stack->addSpacing(8);
    stack->addLayout(row);
    stack->addStretch(1);
    follow();
}

QString EmptyVaultState::title() {
    return tr("Your vault is empty");
}

QString EmptyVaultState::message() {
    return tr(
        "Drag files here, or add photos, videos and documents. Everything is encrypted on this computer.");
}

void EmptyVaultState::follow() {
    takePhoto_->setVisible(browser_.cameraAvailable());
}

void EmptyVaultState::showEvent(QShowEvent* event) {
    // Asked again at this point because a camera may have come or gone while the page was hidden.
    follow();
    QWidget::showEvent(event);
}

QList<ActionButton*> EmptyVaultState::visibleButtons() const {
    QList<ActionButton*> visible;
    // isHidden() tells about the button itself; isVisible() would also be false for all of them
    // while another page of the stack is in front.
    for (ActionButton* button : buttons_)
        if (!button->isHidden())
            visible.append(button);
    return visible;
}
