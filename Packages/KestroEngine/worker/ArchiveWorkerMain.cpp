// kestro-archive-worker: decodes one archive through libarchive for the engine, confined, and answers on standard
// output (see src/Worker/WorkerWire.h).
#include <unistd.h>

#include "KestroEngine/LibarchiveRuntime.h"
#include "Worker/WorkerServer.h"

int main() {
    kestro::LibarchiveRuntime::applyCharacterLocale();
    // Ended without exit handlers: the confinement forbids the tracing that a leak check at exit would need, and
    // nothing of a worker outlives it.
    ::_exit(kestro::worker::serve(STDIN_FILENO, STDOUT_FILENO));
}
