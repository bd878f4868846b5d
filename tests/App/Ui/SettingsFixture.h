#pragma once

// The settings sheet over the real model and a real vault in a scratch folder.

#include "ActionButton.h"
#include "ModelFixture.h"
#include "PassphraseField.h"
#include "PassphrasePromptSheet.h"
#include "SettingsForm.h"
#include "SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

struct SettingsFixture {
    SettingsFixture() { fixture.biometrics->available = false; }

    // Creates the vault, puts its recovery key away and opens the settings over it.
    bool openUnlocked() {
        model = fixture.makeModel();
        if (!fixture.createUnlocked(*model))
            return false;
        model->dismissRecoveryKey();
        return ModelFixture::settle();
    }
    SettingsView& show() {
        view = std::make_unique<SettingsView>(*model);
        view->show();
        ModelFixture::settle();
        return *view;
    }

    template <class T>
    T* child(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // What a user's pick in a picker does.
    static void choose(QComboBox* picker, int value) {
        const int index = picker->findData(value);
        QVERIFY2(index >= 0, qPrintable(picker->objectName()));
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }
    // The open "confirm your passphrase" sheet whose field has the given name.
    PassphrasePromptSheet* prompt(const QString& identifier) const {
        for (auto* sheet : view->findChildren<PassphrasePromptSheet*>())
            if (sheet->isVisible() && sheet->field()->entry()->objectName() == identifier)
                return sheet;
        return nullptr;
    }
    static void submit(PassphrasePromptSheet* sheet, const QString& passphrase) {
        sheet->field()->setText(passphrase);
        QVERIFY(sheet->actionButton()->isEnabled());
        sheet->actionButton()->click();
    }

    VaultConfiguration stored() const {
        fixture.queue->runAndWait([] {});
        return fixture.storedConfiguration();
    }

    ModelFixture fixture;
    std::unique_ptr<VaultViewModel> model;
    std::unique_ptr<SettingsView> view;
};
