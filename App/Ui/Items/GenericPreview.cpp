#include "GenericPreview.h"

#include "ImagePreview.h"
#include "ItemKind.h"
#include "PdfPages.h"
#include "PreviewText.h"

#include "ActionButton.h"
#include "DisplayTexts.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include "Platform/TypeIdentifiers.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace ti = TypeIdentifiers;

GenericPreview::GenericPreview(const QString& path, const VaultItem& item, QWidget* parent)
    : QWidget(parent), path_(path), kind_(kindFor(item.typeIdentifier)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    QWidget* content = nullptr;
    switch (kind_) {
    case Kind::image: {
        QImage image = ImagePreview::decodeFile(path);
        if (image.isNull()) {
            kind_ = Kind::card;
            content = makeCard(item);
        } else {
            content = new ImagePreview(std::move(image), this);
        }
        break;
    }
    case Kind::pdf: {
        auto* document = new QPdfDocument(this);
        document->load(path);
        content = new PdfPages(document, this);
        break;
    }
    case Kind::media:
        content = makeMedia(ItemKind::isVideo(item.typeIdentifier));
        break;
    case Kind::text: {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(textLimit);
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setFont(Theme::monospacedFont(TextStyle::body));
        text->setPlainText(PreviewText::decode(bytes));
        content = text;
        break;
    }
    case Kind::card:
        content = makeCard(item);
        break;
    }
    stack->addWidget(content);
}

GenericPreview::Kind GenericPreview::kindFor(const QString& typeIdentifier) {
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
    player_ = new QMediaPlayer(box);
    player_->setAudioOutput(new QAudioOutput(player_));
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
    player_->setSource(QUrl::fromLocalFile(path_));
    return box;
}
