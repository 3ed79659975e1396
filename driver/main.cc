// The driver process entry.
#include <cstdio>
#include <cstdlib>

#include "interpreter/svalue.h"

int main(int argc, char **argv) {
    (void)argv;
    if (argc < 2) {
        fprintf(stderr, "Orvex %s for %s.\n", ORVEX_VERSION, ORVEX_ARCH);
        fprintf(stderr, "You must specify the configuration filename as an argument.\n");
        exit(-1);
    }
    return 0;
}
