/* The I/O floor: only the work no design of tokka can avoid. It asks the same
 * questions, reads the same answers, reads the pattern once, and writes each
 * output file of the size tokka writes (given on the command line, in the
 * order of the output names), each built in memory, through a temporary file
 * and a rename in the same directory, with the same flushes. Its bytes mean
 * nothing.
 *
 * usage: floor SIZE... < answers
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char answer[4096];

static const char* next(void)
{
    if (scanf("%4095s", answer) != 1) {
        fprintf(stderr, "floor: the answers ended\n");
        exit(2);
    }
    return answer;
}

static long number(const char* prompt)
{
    fputs(prompt, stdout);
    return strtol(next(), NULL, 10);
}

static void readPattern(const char* name)
{
    static char piece[65536];
    const int fd = open(name, O_RDONLY);
    if (fd < 0) {
        perror(name);
        exit(2);
    }
    while (read(fd, piece, sizeof piece) > 0) {
    }
    close(fd);
}

/* Each file is built in memory of its own, as a writer that replaces all of
 * a run's files or none must hold them all at once. */
static void writeOut(const char* name, long size)
{
    char* bytes = malloc((size_t)size + 1);
    char temp[64];
    snprintf(temp, sizeof temp, ".floor-%ld", (long)getpid());
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || bytes == NULL) {
        perror(temp);
        exit(2);
    }
    memset(bytes, 0x90, (size_t)size);
    if (write(fd, bytes, (size_t)size) != size || fdatasync(fd) != 0 || close(fd) != 0 || rename(temp, name) != 0) {
        perror(name);
        exit(2);
    }
}

int main(int argc, char** argv)
{
    static const char* const kValues[] = {
        "Velocity randamaize ? \n0<=x<=7 0=non randamaize \n",
        "Time of-set of kick & crush & pedal hi-hat? \n0<=d<=60, 0=non off-set \n",
        "Time randamaize of kick & etc. ?\n0<=60, 0=non \n",
        "Snare & tom-tom & side-stick & cow-bell's off-set ?\n0<=t<=60 \n",
        "Snare & etc. randamaize ? 0<=d<=60 \n",
        "Hi-hat & ride-symbal off-set ? 0<=t<=60 \n",
        "Hi-hat 6 etc. randamaize ? 0<=d<=60 \n",
        "Rock Param -60<=t<=60 ? \n",
        "Metal Param -60<=t<=60 ? \n",
        "Funk Param -60<=t<=60 ? \n",
    };
    static const char* const kOutPrompts[] = {"Kick-out file (Midi data)? \n", "Snare-out file (Midi data)? \n",
                                              "Overhead-out file (Midi data)? \n"};
    char outputs[3][4096];
    int count = 1;

    fputs("Input file (Text data)? \n", stdout);
    readPattern(next());
    if (number("4-Mic. Sim. 1 or ather num. ? 1=yes \n") == 1) {
        count = 3;
        for (int i = 0; i < 3; ++i) {
            fputs(kOutPrompts[i], stdout);
            strcpy(outputs[i], next());
        }
    } else {
        fputs("Output file (Midi data)? \n", stdout);
        strcpy(outputs[0], next());
    }
    number("Shufle 1 or any other .num ? 1=yes \n");
    const long preset = number("Using Tokka data ? \n1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non \n");
    if (preset == 4) {
        for (int i = 0; i < 10; ++i) {
            number(kValues[i]);
        }
    } else if (preset >= 1 && preset <= 3) {
        char name[16];
        snprintf(name, sizeof name, "TOKKA%ld.DAT", preset);
        readPattern(name);
    }
    number("Tempo?");
    fflush(stdout);
    if (argc - 1 != count) {
        fprintf(stderr, "floor: %d output sizes given for %d files\n", argc - 1, count);
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        writeOut(outputs[i], strtol(argv[i + 1], NULL, 10));
    }
    const int dir = open(".", O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) {
        perror(".");
        return 2;
    }
    close(dir);
    return 0;
}
