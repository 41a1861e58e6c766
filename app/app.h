#pragma once
// Layers, bottom first: sources, engine, controls, display, app; each includes only itself and those below.

// Start-up, main loop and shutdown; the process exit status.
int app_run(int argc, char** argv);
