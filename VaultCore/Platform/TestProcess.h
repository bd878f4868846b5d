#pragma once

// Whether the unit-test framework is loaded into this process. Code that would otherwise touch the user's
// real keyring (the unlock throttle's durable copy) stays on files in that case.
namespace TestProcess {
bool isUnitTestProcess();
} // namespace TestProcess
