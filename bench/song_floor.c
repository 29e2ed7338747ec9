/* The floor of --humanise: only what no design can avoid. It reads the
 * file whole and writes it back through a temporary file and a rename in
 * the same directory, with the same flushes. Its bytes are the file's own.
 *
 * usage: song_floor IN OUT
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: song_floor IN OUT\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        perror(argv[1]);
        return 2;
    }
    char* bytes = malloc((size_t)st.st_size + 1);
    ssize_t got = 0;
    for (ssize_t n; got < st.st_size && (n = read(in, bytes + got, (size_t)(st.st_size - got))) > 0;) {
        got += n;
    }
    close(in);
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.floor", argv[2]);
    const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0 || write(out, bytes, (size_t)got) != got || fdatasync(out) != 0 || close(out) != 0 ||
        rename(temp, argv[2]) != 0) {
        perror(argv[2]);
        return 2;
    }
    free(bytes);
    return 0;
}
