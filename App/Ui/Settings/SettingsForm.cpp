/*
 * Builds the common layout of a settings group and the kinds of row placed in it. Pickers,
 * switches and values all pass through addRow(), which puts the control beside its label and
 * records the row on the control, so that rowOf() can find it later. Pickers also carry a held
 * value as a property: select() writes it and value() falls back on it, so callers should use
 * these two and not the combo box's own index.
 */
#include "SettingsForm.h"

#include "CardFrame.h"
#include "OperationProgressView.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent), header_(header) {
    setObjectName(QStringLiteral("settings-section"));
    setAccessibleName(header);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* title = new TextLabel(header, TextStyle::subheadline, ThemeColor::mutedForeground, this);
    title->weight(QFont::DemiBold);
    title->setObjectName(QStringLiteral("settings-section-header"));
    stack->addWidget(title);
    auto* card = new CardFrame(12, 10, this);
    rows_ = card->content();
    rows_->setSpacing(10);
    stack->addWidget(card);
}

void SettingsSection::setFooter(const QString& text) {
    // The label is created on first use, so a section without a footer has no empty line under its
    // card. Later calls reuse it and replace the text.
    if (!footer_) {
        footer_ = new TextLabel(text, TextStyle::caption, ThemeColor::mutedForeground, this);
        footer_->setObjectName(QStringLiteral("settings-section-footer"));
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
}

QWidget* SettingsSection::addRow(const QString& label, QWidget* control) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = new TextLabel(label, TextStyle::body, ThemeColor::foreground, row);
    text->singleLine();
    line->addWidget(text, 1);
    // The control moves from the section into the row, so hiding or deleting the row takes the
    // control with it. Its accessible name repeats the label, which is a separate widget that
    // assistive tools would not connect with it.
    control->setParent(row);
    control->setAccessibleName(label);
    line->addWidget(control);
    control->setProperty("settingsRow", QVariant::fromValue(static_cast<QObject*>(row)));
    rows_->addWidget(row);
    return row;
}

TextLabel* SettingsSection::addCaption(const QString& text) {
    auto* caption = new TextLabel(text, TextStyle::caption, ThemeColor::mutedForeground, this);
    rows_->addWidget(caption);
    return caption;
}

OperationProgressView* SettingsSection::addProgressRow(VaultViewModel& model, OperationProgress::Kind kind,
                                                       const QString& name) {
    auto* progress = new OperationProgressView(OperationProgressView::Layout::sheet, this);
    progress->setObjectName(name);
    rows_->addWidget(progress);
    // The lambdas hold a reference to the model itself, which therefore has to outlive the
    // section.
    connect(progress, &OperationProgressView::cancelRequested, this,
            [&model, kind] { model.cancelOperation(kind); });
    const auto show = [&model, kind, progress] { progress->showRecord(model.operation(kind)); };
    connect(&model, &VaultViewModel::operationsChanged, progress, show);
    // Draws the current state once, as an operation may already be running when the section is
    // built and operationsChanged would fire only at its next step.
    show();
    return progress;
}

QComboBox* SettingsSection::addPicker(const QString& label, const SettingsTexts::Choices& choices,
                                      const QString& name) {
    auto* picker = new QComboBox(this);
    picker->setObjectName(name);
    // The value travels as item data, which is what select() searches and value() reads. Qt makes
    // the first item added current, so until select() is called the picker reports its first
    // choice.
    for (const auto& [title, value] : choices)
        picker->addItem(title, value);
    addRow(label, picker);
    return picker;
}

QCheckBox* SettingsSection::addSwitch(const QString& label, const QString& name) {
    auto* toggle = new QCheckBox(this);
    toggle->setObjectName(name);
    addRow(label, toggle);
    return toggle;
}

QLabel* SettingsSection::addValue(const QString& label, const QString& value, const QString& name) {
    auto* shown = new TextLabel(value, TextStyle::body, ThemeColor::mutedForeground, this);
    shown->singleLine();
    shown->setObjectName(name);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(label, shown);
    return shown;
}

namespace SettingsForm {

// A stored value that no choice offers (a configuration written elsewhere) shows no choice and is kept as it
// is, so that saving another setting never changes it.
int value(const QComboBox* picker) {
    return picker->currentIndex() >= 0 ? picker->currentData().toInt()
                                       : picker->property("heldValue").toInt();
}

void select(QComboBox* picker, int value) {
    // The held value is stored before the index changes, because a slot on the index change may
    // call value(). With auto-lock choices 0, 30, 60, 120, 300 and 900, a stored 45 is not found,
    // the index becomes -1 and value() still returns 45; once the user picks 1 minute it returns
    // 60.
    picker->setProperty("heldValue", value);
    picker->setCurrentIndex(picker->findData(value));
}

// Null for a control that did not go through addRow(), since the property is then unset.
QWidget* rowOf(QWidget* control) {
    return qobject_cast<QWidget*>(control->property("settingsRow").value<QObject*>());
}

} // namespace SettingsForm
