#pragma once

#include "OperationProgress.h"
#include "SettingsTexts.h"
#include "Theme.h"

#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class OperationProgressView;
class QVBoxLayout;
class TextLabel;
class VaultViewModel;

// One group of the settings form: its header above, its rows on a rounded card, and an optional footer below.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& header, QWidget* parent);

    QString header() const { return header_; }
    // The card's rows, top to bottom.
    QVBoxLayout* rows() const { return rows_; }
    void setFooter(const QString& text);
    QLabel* footer() const { return footer_; }

    // A row of a label on the leading side and a control on the trailing side, added to the section.
    QWidget* addRow(const QString& label, QWidget* control);
    // A dimmed caption line; hidden rows keep their place in the order.
    TextLabel* addCaption(const QString& text);
    // A picker over (label, value) choices, named for tests; returns the picker.
    QComboBox* addPicker(const QString& label, const SettingsTexts::Choices& choices, const QString& name);
    QCheckBox* addSwitch(const QString& label, const QString& name);
    // A label and a value shown on the trailing side.
    QLabel* addValue(const QString& label, const QString& value, const QString& name);
    // The figures of the model's running operation of `kind`, with its Cancel, shown while it runs: the
    // settings cover the library window, whose toolbar may show the same figures out of reach.
    OperationProgressView* addProgressRow(VaultViewModel& model, OperationProgress::Kind kind,
                                          const QString& name);

private:
    QString header_;
    QVBoxLayout* rows_;
    QLabel* footer_ = nullptr;
};

namespace SettingsForm {
int value(const QComboBox* picker);
void select(QComboBox* picker, int value);
// The row a control was added to (what to hide when the control is not offered).
QWidget* rowOf(QWidget* control);
} // namespace SettingsForm
