#pragma once

#include <array>

#include "Services/Jobs/PostActions.h"

namespace kestro {

// What happens once when the job queue has drained, as the Task Center offers it.
enum class QueueCompletion { none, sound, notify, quit };

inline constexpr std::array<QueueCompletion, 4> allQueueCompletions{QueueCompletion::none, QueueCompletion::sound,
                                                                    QueueCompletion::notify, QueueCompletion::quit};

// The strongest flag wins: quit, then notify, then sound. Opening the destination and trashing play no part.
QueueCompletion queueCompletion(const PostActions &actions);
// The whole value: the chosen flag alone, or nothing for `none`.
PostActions postActions(QueueCompletion choice);
// The localisation key of the choice's label ("tasks.after.none" ...).
const char *labelKey(QueueCompletion choice);

} // namespace kestro
