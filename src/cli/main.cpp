// dravoni-cli: the command-line front end over the same core as the window.
#include "cli/CliCommand.h"

int main(int argc, char **argv)
{
    return runCli(argc, argv);
}
