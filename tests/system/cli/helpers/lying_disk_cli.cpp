// dravoni-cli over a disk that does not keep what it is told: every buffer the
// read-back sees has one byte changed, as a failing drive or a lying cache
// would give it back. The command-line tests run it where no real device
// that lies is at hand, to see the whole run end in "verify-failed".
#include "cli/CliCommand.h"
#include "core/erasure/EraseEngine.h"

int main(int argc, char **argv)
{
    erasure::setReadBackHook([](long long, unsigned char *data, std::size_t bytes) {
        if (bytes > 0)
            data[0] ^= 0xff;
    });
    return runCli(argc, argv);
}
