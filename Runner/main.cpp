/*
 * Runs the host without hooks and returns its exit status.
 */
#include "host.h"

int main(int argc, char *argv[]) { return olvik::runHost(argc, argv); }
