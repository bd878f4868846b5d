#pragma once

#include "BrowserFixture.h"
#include "LibraryWindow.h"

#include <QtTest>

#include <functional>
#include <memory>

// Opens a fresh vault that `fill` writes into and a library window over it at the window's size, shown and
// active. A window open before is closed first, before the vault it showed goes.
inline bool openLibraryWindow(std::unique_ptr<BrowserFixture>& f, std::unique_ptr<LibraryWindow>& window,
                              const std::function<void(Vault&)>& fill) {
    window.reset();
    f = std::make_unique<BrowserFixture>();
    if (!f->open(fill))
        return false;
    window = std::make_unique<LibraryWindow>(*f->model);
    window->resize(960, 700);
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}
