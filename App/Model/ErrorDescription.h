#pragma once

#include <QString>

#include <exception>

// What the user reads of a failure: a VaultError's sentence, or the system's description of any other error.
QString errorDescription(const std::exception_ptr& error);
