#pragma once

namespace kestro::worker {

// The archive worker's whole life: reads one request from `input` until its end, confines the process, decodes
// the archive and answers on `output`. Returns the process's exit status: 0 whenever it could answer, even with a
// failure of the archive.
int serve(int input, int output);

} // namespace kestro::worker
