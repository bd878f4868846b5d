/*
 * Lets a test raise each desktop event with a direct call; focus changes go through reportFocus(),
 * so holds and the return delay apply to them as well.
 */
#pragma once

#include "PlatformEvents.h"

// Platform events that a test raises by hand.
class StandInPlatformEvents final : public PlatformEvents {
    Q_OBJECT

public:
    using PlatformEvents::PlatformEvents;

    void loseFocus() { reportFocus(false); }
    void regainFocus() { reportFocus(true); }
    void hide() { Q_EMIT hidden(); }
    void terminate() { Q_EMIT terminating(); }
    void sleep() { Q_EMIT sleeping(); }
    void lockScreen() { Q_EMIT screenLocked(); }

    void allowSleep() override { ++sleepAllowed; }
    int sleepAllowed = 0;
};
