/*
 * Hands the command line to app_run, whose result becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return app_run(argc, argv); }
