/*
 * Converts between the post-action flags and the single choice, and names each choice's label. The
 * way back is lossy: notify and quit together read as quit, and writing that choice gives quit
 * alone.
 */
#include "Features/Tasks/QueueCompletion.h"

namespace kestro {

QueueCompletion queueCompletion(const PostActions &actions) {
    if (actions.quit) {
        return QueueCompletion::quit;
    }
    if (actions.notify) {
        return QueueCompletion::notify;
    }
    if (actions.playSound) {
        return QueueCompletion::sound;
    }
    return QueueCompletion::none;
}

PostActions postActions(QueueCompletion choice) {
    PostActions actions;
    actions.playSound = choice == QueueCompletion::sound;
    actions.notify = choice == QueueCompletion::notify;
    actions.quit = choice == QueueCompletion::quit;
    return actions;
}

const char *labelKey(QueueCompletion choice) {
    switch (choice) {
    case QueueCompletion::none:
        return "tasks.after.none";
    case QueueCompletion::sound:
        return "tasks.after.sound";
    case QueueCompletion::notify:
        return "tasks.after.notify";
    case QueueCompletion::quit:
        return "tasks.after.quit";
    }
    // Reached only by a value outside the enumerators, such as a bad integer cast.
    return "tasks.after.none";
}

} // namespace kestro
