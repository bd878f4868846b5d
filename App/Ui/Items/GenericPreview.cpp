/*
 * Chooses how to show a file from its type identifier and puts the resulting widget into one
 * layout. Media and cards are built during construction; images and text are requested from the
 * model and displayed once the result arrives, while a PDF widget is displayed at once and may
 * report a failure later. Those failures end in showCard(), which also changes kind_ to match what
 * is on view. All content goes through display(), which hides the widget before it and emits
 * contentChanged().
 */
#include "GenericPreview.h"

#include "ImagePreview.h"
#include "ItemKind.h"
#include "PdfPreview.h"
#include "TextPreview.h"

#include "ActionButton.h"
#include "DisplayTexts.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include "MainThreadContinuation.h"
#include "VaultViewModel.h"

#include "Platform/TypeIdentifiers.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace ti = TypeIdentifiers;

GenericPreview::GenericPreview(VaultViewModel& model, const QString& path, const VaultItem& item,
                               QWidget* parent)
    : QWidget(parent), path_(path), kind_(kindFor(item.typeIdentifier)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    switch (kind_) {
    case Kind::image:
        // Nothing is displayed until the decoded picture arrives. The item is copied into the
        // continuation because the constructor's reference may no longer be valid by then.
        continueOnMainThread(model.previewImage({{}, path}, ImagePreview::pictureBox(this)), this,
                             [this, item](QFuture<VaultViewModel::PreviewResult<QImage>> decoded) {
                                 const VaultViewModel::PreviewResult<QImage> result = decoded.result();
                                 if (result.value) {
                                     display(new ImagePreview(*result.value, this));
                                 } else {
                                     showCard(item);
                                 }
                             });
        break;
    case Kind::pdf: {
        auto* pdf = new PdfPreview(model, {{}, path}, this);
        // The signal comes from the PDF widget itself, so it is deleted later, not in the middle
        // of its own emission. It therefore still exists when display() hides it in favour of the
        // card.
        connect(pdf, &PdfPreview::failed, this, [this, pdf, item] {
            pdf->deleteLater();
            showCard(item);
        });
        display(pdf);
        break;
    }
    case Kind::media:
        display(makeMedia(ItemKind::isVideo(item.typeIdentifier)));
        break;
    case Kind::text:
        // Works as the image case does: the text arrives later, and a result without a value falls
        // back to the card.
        continueOnMainThread(
            model.previewTextOfCopy(path, item.typeIdentifier), this,
            [this, item](QFuture<VaultViewModel::PreviewResult<VaultViewModel::PreviewedText>> read) {
                const auto result = read.result();
                if (result.value) {
                    display(new TextPreview(result.value->text, result.value->cut, this));
                } else {
                    showCard(item);
                }
            });
        break;
    case Kind::card:
        display(makeCard(item));
        break;
    }
}

void GenericPreview::showCard(const VaultItem& item) {
    // Set before display(), so a listener to contentChanged() already finds the new kind.
    kind_ = Kind::card;
    display(makeCard(item));
}

void GenericPreview::display(QWidget* content) {
    // The earlier widget is hidden, not deleted; a hidden widget takes no room in the layout.
    // Whoever replaces content for good has to delete it, as the PDF case does.
    if (content_)
        content_->hide();
    content_ = content;
    stack_->addWidget(content);
    Q_EMIT contentChanged();
}

GenericPreview::Kind GenericPreview::kindFor(const QString& typeIdentifier) {
    // An unknown identifier gets the card. A type may conform to several of the groups below, so
    // the order of the tests decides and the first match wins.
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    if (!type)
        return Kind::card;
    if (type->conforms(ti::image))
        return Kind::image;
    if (type->conforms(ti::pdf))
        return Kind::pdf;
    if (type->conforms(ti::audiovisualContent) || type->conforms(ti::audio) || type->conforms(ti::movie))
        return Kind::media;
    if (type->conforms(ti::text) || type->conforms(ti::sourceCode))
        return Kind::text;
    return Kind::card;
}

QWidget* GenericPreview::makeCard(const VaultItem& item) {
    auto* card = new QWidget(this);
    auto* stack = new QVBoxLayout(card);
    stack->setSpacing(8);
    stack->addStretch(1);
    auto* icon = new QLabel(card);
    SymbolIcons::setSymbol(icon, ItemKind::symbolName(item.typeIdentifier), 64, ThemeColor::mutedForeground);
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);
    auto* name = new TextLabel(item.originalName, TextStyle::headline, ThemeColor::foreground, card);
    name->centred();
    stack->addWidget(name);
    // Both values go into one arg() call, which replaces the two places together; chained calls
    // would also replace a "%2" contained in the first value.
    auto* kind = new TextLabel(
        tr("%1 — %2").arg(ItemKind::kindText(item.typeIdentifier), DisplayTexts::byteCount(item.byteSize)),
        TextStyle::callout, ThemeColor::mutedForeground, card);
    kind->centred();
    stack->addWidget(kind);
    stack->addStretch(1);
    return card;
}

QWidget* GenericPreview::makeMedia(bool video) {
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    // The player belongs to the box and the audio output to the player, so all of them go when the
    // box is deleted. Without an audio output QMediaPlayer plays no sound.
    player_ = new QMediaPlayer(box);
    player_->setAudioOutput(new QAudioOutput(player_));
    // A video gets the room above the button through its stretch factor; sound has no picture, so
    // an icon is centred there between two stretches.
    if (video) {
        auto* screen = new QVideoWidget(box);
        screen->setAspectRatioMode(Qt::KeepAspectRatio);
        player_->setVideoOutput(screen);
        stack->addWidget(screen, 1);
    } else {
        stack->addStretch(1);
        auto* icon = new QLabel(box);
        SymbolIcons::setSymbol(icon, QStringLiteral("waveform"), 64, ThemeColor::mutedForeground);
        icon->setAlignment(Qt::AlignCenter);
        stack->addWidget(icon);
        stack->addStretch(1);
    }
    auto* play = new ActionButton(tr("Play"), ActionButton::Look::bordered, box);
    play->setSymbolName(QStringLiteral("play.fill"));
    play->setAutoDefault(false);
    // The player is the connection's context, so the lambda is not called once the player is gone.
    // Paused and stopped both count as not playing, and a click in either state calls play().
    connect(play, &QPushButton::clicked, player_, [this, play] {
        if (player_->playbackState() == QMediaPlayer::PlayingState) {
            player_->pause();
            play->setText(tr("Play"));
        } else {
            player_->play();
            play->setText(tr("Pause"));
        }
    });
    stack->addWidget(play, 0, Qt::AlignHCenter);
    // Setting the source does not start playback; that waits for the button. fromLocalFile() keeps
    // characters such as "#" in the path from being read as parts of a URL.
    player_->setSource(QUrl::fromLocalFile(path_));
    return box;
}
