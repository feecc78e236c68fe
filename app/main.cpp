// The process entry of both builds: the words after the program name go to kob_main.
#include "app/app.h"

int main(int argc, char **argv) { return kob_main(argc - 1, argv + 1); }
