/* The floor of --humanise: only what no design can avoid. It reads the
 * file whole and writes it back through a temporary file and a rename in
 * the same directory, with the same flushes. Its bytes are the file's own.
 * With --events it also steps over every event of every track and writes
 * each anew, its delta and status included, as any writer of a song that
 * moves some of its events must: the floor of the event work.
 *
 * usage: song_floor [--events] IN OUT
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long varLen(const unsigned char** at)
{
    unsigned long value = 0;
    unsigned char b;
    do {
        b = *(*at)++;
        value = value << 7 | (b & 0x7Fu);
    } while (b & 0x80u);
    return value;
}

static unsigned char* putVarLen(unsigned char* p, unsigned long value)
{
    int width = 1;
    while (width < 4 && (value >> (7 * width)) != 0) {
        ++width;
    }
    for (int i = width - 1; i > 0; --i) {
        *p++ = (unsigned char)(0x80 | ((value >> (7 * i)) & 0x7F));
    }
    *p++ = (unsigned char)(value & 0x7F);
    return p;
}

/* Every event of every track written anew into out; returns the bytes written. */
static size_t rewriteEvents(const unsigned char* in, size_t size, unsigned char* out)
{
    unsigned char* p = out;
    memcpy(p, in, 14);
    p += 14;
    const unsigned char* at = in + 14;
    while (at + 8 <= in + size) {
        const size_t length = (size_t)at[4] << 24 | (size_t)at[5] << 16 | (size_t)at[6] << 8 | at[7];
        const unsigned char* end = at + 8 + length;
        memcpy(p, at, 8);
        unsigned char* lengthAt = p + 4;
        p += 8;
        unsigned char* start = p;
        at += 8;
        unsigned char running = 0;
        while (at < end) {
            p = putVarLen(p, varLen(&at));
            unsigned char status = *at < 0x80 ? running : *at++;
            *p++ = status;
            const unsigned char* body = at;
            if (status == 0xFF) {
                ++at;
            }
            if (status >= 0xF0) {
                unsigned long n = varLen(&at);
                at += n;
                running = 0;
            } else {
                running = status;
                at += (status & 0xE0) == 0xC0 ? 1 : 2;
            }
            memcpy(p, body, (size_t)(at - body));
            p += at - body;
        }
        const size_t written = (size_t)(p - start);
        for (int i = 0; i < 4; ++i) {
            lengthAt[i] = (unsigned char)(written >> (24 - 8 * i));
        }
        at = end;
    }
    return (size_t)(p - out);
}

int main(int argc, char** argv)
{
    const int events = argc == 4 && strcmp(argv[1], "--events") == 0;
    if (argc != 3 + events) {
        fprintf(stderr, "usage: song_floor [--events] IN OUT\n");
        return 2;
    }
    argv += events;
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
    if (events) {
        /* Room for a status byte more an event, at two bytes an event. */
        char* written = malloc((size_t)got * 2 + 64);
        got = (ssize_t)rewriteEvents((const unsigned char*)bytes, (size_t)got, (unsigned char*)written);
        free(bytes);
        bytes = written;
    }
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
