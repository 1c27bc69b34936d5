#pragma once

// The normal run: the application object, the main window, the event loop, then the engine's end.
// Returns the process exit code.
int RunLauncher(int& argc, char** argv);
