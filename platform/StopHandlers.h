#pragma once

// The system's part of StopSignals::Install(): handlers that call
// StopSignals::Request(). posix/StopHandlers.cpp and windows/ beside it.
void InstallStopHandlers();
