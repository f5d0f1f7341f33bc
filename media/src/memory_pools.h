#pragma once

namespace nidora::media {

// Streaming threads come and go all night (pipelines per peer, per segment, per still). glibc
// gives threads memory pools of their own, up to eight per core, and keeps what is freed in
// each: a process grows by hundreds of KB a minute while its objects do not. Once per process,
// before the engine's first thread: a few pools serve every thread, and what they hold free is
// handed back to the system now and then. MALLOC_ARENA_MAX in the environment still wins.
void boundMemoryPools();

// Hands the pools' free pages back to the system now (after a big teardown).
void returnFreeMemory();

} // namespace nidora::media
