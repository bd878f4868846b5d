/*
 * Builds the sheet for a new recovery key and carries out its copy, save and print actions. All
 * three take the key from `presentation_`, and save and print share the text made by `fileText()`.
 * Copying and saving record a time and then call `refresh()`, which derives the button captions
 * from those times and the Done button from the tick box. Done only runs the callback; the sheet
 * stays up until the owner calls `closeFromOwner()`, which sets the flag that lets `closeEvent`
 * through.
 */
#include "RecoveryKeySheet.h"

#include "ActionButton.h"
#include "FileDialogs.h"
#include "InlineError.h"
#include "Platform/AtomicFile.h"
#include "Printing.h"
#include "SecretClipboard.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The key box: the key in a monospaced face on a "muted" rounded box, selectable.
class KeyBox : public QLabel {
public:
    // The key is both the visible text and the accessible name, so a screen reader is given the
    // same characters the user sees.
    KeyBox(const QString& key, QWidget* parent) : QLabel(key, parent) {
        setObjectName(QStringLiteral("recovery-key-text"));
        setAccessibleName(key);
        setFont(Theme::monospacedFont(TextStyle::title3));
        setAlignment(Qt::AlignCenter);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(8, 14, 8, 14);
        Theme::setTextColor(this, ThemeColor::foreground);
    }

protected:
    // The background has to go down first, because the base class then draws the text over it.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(ThemeColor::muted));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // Only one painter may be active on a widget at a time, so this one ends before the base
        // class opens its own.
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// The arguments are moved into the members, so the body reads `presentation_` and never the
// parameter, which has been moved from by then. The callback may be empty; Done checks for that.
RecoveryKeySheet::RecoveryKeySheet(RecoveryKeyPresentation presentation, std::function<void()> onAcknowledge,
                                   QWidget* parent)
    : Sheet(460, parent), presentation_(std::move(presentation)), onAcknowledge_(std::move(onAcknowledge)) {
    setWindowTitle(title(presentation_.reason));
    // No close button in the title bar where the window manager honours it; closeEvent refuses anyway.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~Qt::WindowCloseButtonHint);

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    SymbolIcons::setSymbol(icon, u"key.horizontal.fill", 26, ThemeColor::foreground);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading =
        new TextLabel(title(presentation_.reason), TextStyle::title2, ThemeColor::foreground, this);
    heading->weight(QFont::DemiBold);
    titles->addWidget(heading);
    titles->addWidget(new TextLabel(tr("You will not be shown this key again."), TextStyle::caption,
                                    ThemeColor::mutedForeground, this));
    header->addLayout(titles, 1);
    stack->addLayout(header);

    stack->addWidget(new TextLabel(explanation(presentation_.reason), TextStyle::subheadline,
                                   ThemeColor::mutedForeground, this));
    stack->addWidget(new KeyBox(presentation_.key.formatted(), this));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    copy_ = new ActionButton(tr("Copy"), ActionButton::Look::bordered, this);
    copy_->setSymbolName(QStringLiteral("doc.on.doc"));
    connect(copy_, &QPushButton::clicked, this, &RecoveryKeySheet::copyKey);
    actions->addWidget(copy_);
    save_ = new ActionButton(tr("Save to File…"), ActionButton::Look::bordered, this);
    save_->setSymbolName(QStringLiteral("arrow.down.doc"));
    connect(save_, &QPushButton::clicked, this, &RecoveryKeySheet::saveToFile);
    actions->addWidget(save_);
    auto* printButton = new ActionButton(tr("Print…"), ActionButton::Look::bordered, this);
    printButton->setSymbolName(QStringLiteral("printer"));
    connect(printButton, &QPushButton::clicked, this, &RecoveryKeySheet::print);
    actions->addWidget(printButton);
    actions->addStretch(1);
    stack->addLayout(actions);
    // `saveToFile()` is what fills and clears this row, so a failed save is reported right under
    // the buttons that offer the other ways to keep the key.
    saveError_ = new InlineError(this);
    stack->addWidget(saveError_);

    stack->addWidget(new TextLabel(
        tr("Keep it somewhere separate from this computer — a password manager, or on paper. You will "
           "need your passphrase as well; the key alone does not open the vault."),
        TextStyle::caption, ThemeColor::mutedForeground, this));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Theme::setTextColor(divider, ThemeColor::border);
    stack->addWidget(divider);

    saved_ = new QCheckBox(tr("I have saved this recovery key"), this);
    saved_->setObjectName(QStringLiteral("recovery-key-saved-toggle"));
    // Ticking or unticking goes through `refresh()`, so Done is disabled again if the user takes
    // the tick back.
    connect(saved_, &QCheckBox::toggled, this, &RecoveryKeySheet::refresh);
    stack->addWidget(saved_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    done_ = new ActionButton(tr("Done"), ActionButton::Look::prominent, this);
    done_->setObjectName(QStringLiteral("recovery-key-done"));
    done_->setDefault(true);
    // The tick is tested again here instead of relying on the button being disabled, and calling
    // an empty `std::function` would throw. Nothing is closed at this point: the sheet remains
    // visible if the callback does not lead to `closeFromOwner()`.
    connect(done_, &QPushButton::clicked, this, [this] {
        if (saved_->isChecked() && onAcknowledge_)
            onAcknowledge_();
    });
    bottom->addWidget(done_);
    stack->addLayout(bottom);
    // Has to come last, as it uses the copy and save buttons, the tick box and Done. It gives the
    // first state: plain captions and Done disabled.
    refresh();
}

// There is no default label, so a compiler can warn when a new reason is added without a title.
// The empty string after the switch is reached only by a value outside the enumeration.
QString RecoveryKeySheet::title(RecoveryKeyPresentation::Reason reason) {
    switch (reason) {
    case RecoveryKeyPresentation::Reason::created:
        return tr("Save your recovery key");
    case RecoveryKeyPresentation::Reason::passphraseChanged:
        return tr("Your recovery key has changed");
    case RecoveryKeyPresentation::Reason::rotated:
        return tr("Your new recovery key");
    }
    return {};
}

// Follows the same pattern as `title()`: a new reason needs a text in both, or the sheet would
// show an empty line for it.
QString RecoveryKeySheet::explanation(RecoveryKeyPresentation::Reason reason) {
    switch (reason) {
    case RecoveryKeyPresentation::Reason::created:
        return tr("This key opens your vault if this computer can no longer prove the vault belongs to "
                  "it — which happens whenever the fingerprints or face enrolled on it change. Without "
                  "it, that change costs you the vault.");
    case RecoveryKeyPresentation::Reason::passphraseChanged:
        return tr("Changing the passphrase re-seals the recovery slot, so the key you saved before no "
                  "longer works. Replace it with this one.");
    case RecoveryKeyPresentation::Reason::rotated:
        return tr("This replaces any recovery key you had. The previous one no longer opens this vault.");
    }
    return {};
}

// Needs only a key, so the text can be produced without a sheet. Both values go into a single
// `arg` call, which replaces %1 and %2 in one pass; a percent sign inside the first value could
// not be taken for a placeholder of the second.
QString RecoveryKeySheet::fileText(const RecoveryKey& key) {
    return tr("%1 recovery key\n"
              "\n"
              "%2\n"
              "\n"
              "This key opens the vault on this computer if the fingerprints or face enrolled\n"
              "on the device change, which destroys the key the vault is normally tied to.\n"
              "\n"
              "You need your passphrase as well. This key on its own does not open the\n"
              "vault, and neither does the passphrase on its own once the device key is\n"
              "gone. Keep this file somewhere other than the computer holding the vault.")
        .arg(QStringLiteral("Dovevar"), key.formatted());
}

QString RecoveryKeySheet::fileText() const {
    return fileText(presentation_.key);
}

// The clipboard gets the formatted key alone, without the explanation that the file and the
// printout carry. The recorded time turns the caption to "Copied" for as long as the sheet lives,
// since nothing resets it. Copying does not tick the box: the user still has to confirm.
void RecoveryKeySheet::copyKey() {
    SecretClipboard::copy(presentation_.key.formatted());
    copiedAt_ = QDateTime::currentDateTime();
    refresh();
}

void RecoveryKeySheet::saveToFile() {
    const auto path = FileDialogs::saveFileName(this, tr("Save this somewhere other than this computer."),
                                                tr("Recovery Key.txt"), {tr("Text files (*.txt)")});
    // Cancelling the dialog changes nothing: an earlier error message and an earlier save time
    // both stay.
    if (!path || path->isEmpty())
        return;
    // Readable by the user alone: the key is half of what opens the vault.
    const FileOps::Status status = AtomicFile::write(*path, fileText().toUtf8());
    // On failure the sheet stays usable and `savedToFileAt_` is not touched, so a first save that
    // fails leaves the button reading "Save to File…" and the user can try another place.
    if (!status.ok()) {
        saveError_->setMessage(
            tr("The recovery key was not saved: %1. Choose another place.").arg(status.description()));
        return;
    }
    // Clears the message of an earlier failed attempt, which would otherwise stand beside the
    // "Saved" caption.
    saveError_->clear();
    savedToFileAt_ = QDateTime::currentDateTime();
    refresh();
}

// Prints the same text as the file, in a fixed-width face so the key's characters line up and are
// easier to copy by hand. Unlike copying and saving it records no time, so the Print button's
// caption does not change.
void RecoveryKeySheet::print() {
    QTextDocument document;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    document.setDefaultFont(font);
    document.setPlainText(fileText());
    document.setTextWidth(468);
    // `Printing::print` is given only the document, so the margins are set on the shared printer
    // beforehand. At 72 points to the inch they are one inch on each side.
    QPrinter& printer = Printing::sharedPrinter();
    // The margins stay on the shared printer for later jobs.
    printer.setPageMargins(QMarginsF(72, 72, 72, 72), QPageLayout::Point);
    Printing::print(this, document);
}

QString RecoveryKeySheet::saveError() const {
    return saveError_->message();
}

// Brings the three buttons in line with the stored state and can be called at any time. Only the
// presence of a time matters for a caption, not its value. `updateGeometry` tells the layout that
// the preferred width may have changed, for example from "Save to File…" to the shorter "Saved".
// Done depends on the tick alone: a user who wrote the key down by hand can go on without copying
// or saving.
void RecoveryKeySheet::refresh() {
    copy_->setText(copiedAt_ ? tr("Copied") : tr("Copy"));
    copy_->updateGeometry();
    save_->setText(savedToFileAt_ ? tr("Saved") : tr("Save to File…"));
    save_->updateGeometry();
    done_->setEnabled(saved_->isChecked());
}

// The flag is set before accepting, so that a close event arriving from then on is let through. It
// is never reset: once released, a sheet cannot go back to refusing.
void RecoveryKeySheet::closeFromOwner() {
    closingFromOwner_ = true;
    QDialog::accept();
}

// `QDialog` routes Escape here, so the empty body is what keeps the sheet open. `closeFromOwner()`
// accepts instead and is not affected.
void RecoveryKeySheet::reject() {
    // Escape: the key must not be dismissed unseen.
}

void RecoveryKeySheet::closeEvent(QCloseEvent* event) {
    if (closingFromOwner_) {
        QDialog::closeEvent(event);
        return;
    }
    // A close event starts out accepted, so returning without this call would let the window
    // close.
    event->ignore();
}
