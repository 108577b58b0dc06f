/*
 * Passes the command line to mivApplicationMain, whose result becomes the exit status.
 */
#include "app/MivApplicationMain.h"

int main(int argc, char** argv) { return mivApplicationMain(argc, argv); }
