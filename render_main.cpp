/*
 * Hands the command line to render_main, whose result becomes the exit status.
 */
#include "app/render.h"

int main(int argc, char** argv) { return render_main(argc, argv); }
