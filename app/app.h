#pragma once

// Start-up, main loop and shutdown; the process exit status.
int app_run(int argc, char** argv);
