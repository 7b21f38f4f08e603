#pragma once

#include <cstddef>

#include "Services/Jobs/PostActions.h"

namespace kestro {

// The post-actions chosen once for several jobs: revealing and trashing belong to each job (trashing only after
// that job's complete success), while a sound, a notification and quitting happen once, after the last job.
struct BatchPostActions {
    PostActions perJob;
    PostActions once;

    static BatchPostActions split(const PostActions &chosen, std::size_t jobCount) {
        if (jobCount <= 1) {
            return {chosen, {}};
        }
        PostActions perJob = chosen;
        perJob.playSound = false;
        perJob.notify = false;
        perJob.quit = false;
        return {perJob, PostActions{.playSound = chosen.playSound, .notify = chosen.notify, .quit = chosen.quit}};
    }
};

} // namespace kestro
