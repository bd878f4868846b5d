/*
 * Stacks an optional notice over a read-only editor. The editor holds the only copy of the text,
 * which text() reads back from it.
 */
#include "TextPreview.h"

#include "TextLabel.h"
#include "Theme.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TextPreview::TextPreview(const QString& text, bool cut, QWidget* parent) : QWidget(parent), cut_(cut) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (cut) {
        auto* notice = new TextLabel(cutNotice(), TextStyle::caption, ThemeColor::mutedForeground, this);
        notice->setObjectName(QStringLiteral("preview-cut-notice"));
        notice->setContentsMargins(12, 6, 12, 6);
        stack->addWidget(notice);
    }
    view_ = new QPlainTextEdit(this);
    view_->setReadOnly(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setFont(Theme::monospacedFont(TextStyle::body));
    // Set as plain text, so markup in the file shows literally.
    view_->setPlainText(text);
    // The stretch gives the editor all the height the notice leaves.
    stack->addWidget(view_, 1);
}

QString TextPreview::text() const {
    return view_->toPlainText();
}

QString TextPreview::cutNotice() {
    return QStringLiteral("Only the beginning of this file is shown.");
}
