#include "app/app.h"

// Start-up and shutdown land here as their pieces are built.
int app_run(int, char**) { return 0; }
