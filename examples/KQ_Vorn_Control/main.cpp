/*
 * Hands the command line to `theApp`, whose `Run` result becomes the exit code.
 */
#include "KQ_Vorn_Control.h"

int main(int argc, char** argv) { return theApp.Run(argc, argv); }
