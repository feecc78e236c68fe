# A tree of what ls colours: folders, programs, links (and a broken one), archives, images,
# a named pipe, a folder that others may write, a set-uid program; and a C file for vim.
set -e
mkdir -p tree/sub tree/open
chmod 0777 tree/open
chmod +t tree/open
for f in run.sh build; do printf '#!/bin/sh\n' > tree/$f; chmod +x tree/$f; done
printf '#!/bin/sh\n' > tree/suid; chmod 4755 tree/suid
for f in pack.tar pack.gz photo.png song.ogg notes.txt README; do : > tree/$f; done
ln -s notes.txt tree/link
ln -s missing tree/broken
mkfifo tree/pipe
for f in a.c b.h c.tgz; do : > tree/sub/$f; done
cat > tree/prog.c <<'C'
#include <stdio.h>

/* A comment, and the constants of the program. */
#define COUNT 10
static const char *greeting = "hello, world";

int main(int argc, char **argv) {
    int total = 0;
    for (int i = 0; i < COUNT; ++i) {
        if (i % 2 == 0)
            total += i; // the even ones
        else
            continue;
    }
    printf("%s %d %c\n", greeting, total, 'x');
    return argc > 1 ? 1 : 0;
}
C
